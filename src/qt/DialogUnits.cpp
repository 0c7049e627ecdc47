/*
 * Converts dialog units to pixels: BaseUnitsOf measures a font, and DluToPixels scales by the
 * result.
 */
#include "qt/DialogUnits.h"

#include <QFontMetrics>

namespace tarnwick {
namespace {

// Rounded a * b / c, as Windows' MulDiv.
int MulDiv(int a, int b, int c) {
    // Adding c / 2 rounds values that are not negative: 11 * 6 / 4 gives (66 + 2) / 4 = 17.
    return (a * b + c / 2) / c;
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halving width / 26 with rounding averages 52 letters: 312 px gives (12 + 1) / 2 = 6.
    return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

QRect DluToPixels(const QRect& dlu, DialogBaseUnits units) {
    return QRect(MulDiv(dlu.x(), units.x, 4), MulDiv(dlu.y(), units.y, 8),
                 MulDiv(dlu.width(), units.x, 4), MulDiv(dlu.height(), units.y, 8));
}

QSize DluToPixels(const QSize& dlu, DialogBaseUnits units) {
    return QSize(MulDiv(dlu.width(), units.x, 4), MulDiv(dlu.height(), units.y, 8));
}

QFont DialogFont() {
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace tarnwick
