// tarnwick_plain_dialog: the yardstick of the program's start. A plain Qt dialog with the main
// dialog's title, font, size and controls, and nothing else: no HID, no thread, no icon, no menu.
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "qt/DialogUnits.h"

// Builds a fixed-size dialog on the stack, lays its controls out in dialog units scaled by the
// dialog's own font, then runs it modally until it is closed.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    using namespace tarnwick;

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Velmor Tarnwick Updater for Zandrel V1.00"));
    // CustomizeWindowHint turns off the default title bar hints, so only the ones listed here
    // apply; maximize is not among them.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    // Set before the units are taken, since they are derived from this font and scale the size and
    // every position below.
    dialog.setFont(DialogFont());
    const DialogBaseUnits units = BaseUnitsOf(dialog.font());
    dialog.setFixedSize(DluToPixels(QSize(215, 184), units));
    const auto place = [&](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(DluToPixels(QRect(x, y, width, height), units));
    };

    // The group boxes are siblings of the controls they frame, not parents, so all coordinates
    // stay relative to the dialog. Created first, they stack below the later controls. The
    // progress bar, for example, ends at 9 + 197 = 206, inside its frame's right edge at 3 + 208 =
    // 211.
    place(new QGroupBox(QStringLiteral("Device Information:"), &dialog), 4, 7, 207, 62);
    place(new QGroupBox(QStringLiteral("File Information:"), &dialog), 4, 75, 206, 38);
    place(new QGroupBox(QStringLiteral("Update Progress"), &dialog), 3, 120, 208, 59);
    auto* update = new QPushButton(QStringLiteral("Update"), &dialog);
    update->setEnabled(false);
    place(update, 76, 157, 60, 16);
    const auto label = [&](const char* text, int x, int y, int width, int height) {
        // QStringLiteral accepts only a literal, so the pointer is converted at run time.
        place(new QLabel(QString::fromLatin1(text), &dialog), x, y, width, height);
    };
    const auto edit = [&](const QString& text, int x, int y, int width, int height) {
        auto* widget = new QLineEdit(text, &dialog);
        widget->setReadOnly(true);
        place(widget, x, y, width, height);
    };
    label("Device Version:", 26, 49, 61, 8);
    edit(QString(), 102, 46, 104, 14);
    label("File Version:", 25, 94, 55, 8);
    edit(QStringLiteral("V1.00"), 101, 91, 104, 14);
    label("Device:", 26, 25, 29, 8);
    edit(QString(), 65, 20, 141, 14);
    auto* progress = new QProgressBar(&dialog);
    progress->setTextVisible(false);
    progress->setValue(0);
    place(progress, 9, 136, 197, 15);

    dialog.exec();
    return 0;
}
