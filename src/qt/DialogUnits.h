// Dialog geometry is given in dialog units, as in Windows dialog templates; this converts it to
// pixels for a font the way Windows does.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace tarnwick {

struct DialogBaseUnits {
    int x = 0;  // average width of the 52 letters A-Z a-z, in pixels
    int y = 0;  // height of the font, in pixels
};

// The base units of a font: the average letter width (rounded) and the font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// x px = x * base_x / 4, y px = y * base_y / 8, each rounded to the nearest pixel.
QRect DluToPixels(const QRect& dlu, DialogBaseUnits units);
QSize DluToPixels(const QSize& dlu, DialogBaseUnits units);

// The dialogs' font: 8-point sans serif.
QFont DialogFont();

}  // namespace tarnwick
