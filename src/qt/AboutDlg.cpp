/*
 * Lays out a fixed-size About box from dialog-unit rectangles converted to pixels for its own
 * font. The constructor does everything, in an order that matters: font first, then base units,
 * then each child's geometry.
 */
#include "qt/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "control/Language.h"
#include "control/Texts.h"
#include "qt/AppIcon.h"
#include "qt/DialogUnits.h"

namespace tarnwick {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // TRANSLATORS: the About box's caption.
    setWindowTitle(QString::fromUtf8(Translate("About")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The units below are measured from this font, so setting it later would leave every rectangle
    // scaled for another one.
    setFont(DialogFont());
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DluToPixels(QSize(204, 61), units));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const QRect iconRect = DluToPixels(QRect(11, 17, 20, 20), units);
    icon->setGeometry(iconRect);
    icon->setPixmap(AppIcon().pixmap(iconRect.size()));

    auto* text = new QLabel(QString::fromStdString(AboutText()), this);
    text->setObjectName(QStringLiteral("text"));
    text->setGeometry(DluToPixels(QRect(37, 16, 159, 26), units));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);

    auto* ok = new QPushButton(QString::fromUtf8(TranslateIn("button", "OK")), this);
    ok->setObjectName(QStringLiteral("1"));
    // The text's rectangle reaches down to y 42 and overlaps this one; created later, the button
    // lies on top.
    ok->setGeometry(DluToPixels(QRect(141, 37, 50, 14), units));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tarnwick
