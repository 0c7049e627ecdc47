/*
 * Draws how a result looks at the station: a set of icons made with GDI, and cells that show a
 * look with its word or a progress bar. An exit code selects a look; the look then selects the
 * cell's colours and, by its numeric value, the icon's place in the image list. GDI's shape
 * drawing gives no usable alpha, so each icon is drawn on two backgrounds and its transparency
 * worked out from the difference.
 */
#include "win32/StationLook.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "control/Outcomes.h"

namespace tarnwick {
namespace {

// The looks' icon colours.
constexpr COLORREF HANDLING_ICON = RGB(0x5a, 0x6b, 0x7d);
constexpr COLORREF DONE_ICON = RGB(0x1e, 0x8a, 0x3c);
constexpr COLORREF NOTHING_ICON = RGB(0x2f, 0x64, 0xb0);
constexpr COLORREF NO_ACCESS_ICON = RGB(0xd9, 0x98, 0x00);
constexpr COLORREF NO_ACCESS_MARK = RGB(0x3a, 0x2a, 0x00);
constexpr COLORREF FAILED_ICON = RGB(0xc4, 0x2b, 0x1c);
constexpr COLORREF MARK = RGB(0xff, 0xff, 0xff);
// The progress bar's frame and fill.
constexpr COLORREF BAR_FRAME = RGB(0x8a, 0x8a, 0x8a);
constexpr COLORREF BAR_FILL = RGB(0x9c, 0xc8, 0xf0);

// Each pixel of an icon is drawn from SUPERSAMPLE x SUPERSAMPLE pixels, for smooth edges.
constexpr int SUPERSAMPLE = 4;

// A 32-bit top-down DIB section of width x height, its pixels at *bits (blue, green, red, alpha).
HBITMAP MakeDib(int width, int height, std::uint8_t** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory. With 32 bits a pixel the rows have no
    // padding, so pixel x, y starts at byte (y * width + x) * 4.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // The pixels belong to the bitmap and go when it is deleted. On failure the bitmap is null,
    // and callers must test it before they touch the bits.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    *bits = static_cast<std::uint8_t*>(pixels);
    return bitmap;
}

// Draws look's shape, in a square of side pixels, on dc.
void DrawShape(HDC dc, ResultLook look, int side) {
    // Shapes are given in fractions of the square, so one drawing serves every size: with a side
    // of 64, at(0.5, 0.04) is the point 32, 3.
    const auto at = [side](double x, double y) {
        return POINT{static_cast<LONG>(std::lround(x * side)),
                     static_cast<LONG>(std::lround(y * side))};
    };
    // The pen has the fill's colour, since the DC's default pen would outline the shape in black.
    // The old brush and pen go back before the new ones are deleted, because GDI objects must not
    // be deleted while selected.
    const auto fill = [&](COLORREF colour, auto draw) {
        HBRUSH brush = CreateSolidBrush(colour);
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        draw();
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    };
    const auto circle = [&](COLORREF colour, double x, double y, double radius) {
        fill(colour, [&] {
            const POINT from = at(x - radius, y - radius);
            const POINT to = at(x + radius, y + radius);
            Ellipse(dc, from.x, from.y, to.x, to.y);
        });
    };
    const auto stroke = [&](COLORREF colour, std::vector<POINT> points) {
        LOGBRUSH brush{BS_SOLID, colour, 0};
        // The stroke's width grows with the square: a side of 64 gives 8 pixels, which is 2 in the
        // finished icon of 16. A geometric pen is needed for the round ends and joins at this
        // width.
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                static_cast<DWORD>(std::lround(0.13 * side)), &brush, 0, nullptr);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        Polyline(dc, points.data(), static_cast<int>(points.size()));
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    };
    // A look without a case here would draw nothing, and its icon would come out fully
    // transparent.
    switch (look) {
        case ResultLook::Handling:  // three dots: under way
            circle(HANDLING_ICON, 0.5, 0.5, 0.47);
            for (const double x : {0.28, 0.5, 0.72}) circle(MARK, x, 0.5, 0.075);
            break;
        case ResultLook::Done:  // a tick
            circle(DONE_ICON, 0.5, 0.5, 0.47);
            stroke(MARK, {at(0.27, 0.52), at(0.43, 0.68), at(0.74, 0.35)});
            break;
        case ResultLook::Nothing:  // an i: nothing to do
            circle(NOTHING_ICON, 0.5, 0.5, 0.47);
            circle(MARK, 0.5, 0.29, 0.075);
            stroke(MARK, {at(0.5, 0.46), at(0.5, 0.74)});
            break;
        case ResultLook::NoAccess:  // a warning triangle with an !
            fill(NO_ACCESS_ICON, [&] {
                const POINT corners[] = {at(0.5, 0.04), at(0.97, 0.93), at(0.03, 0.93)};
                Polygon(dc, corners, 3);
            });
            stroke(NO_ACCESS_MARK, {at(0.5, 0.36), at(0.5, 0.6)});
            circle(NO_ACCESS_MARK, 0.5, 0.77, 0.065);
            break;
        case ResultLook::Failed:  // a cross
            circle(FAILED_ICON, 0.5, 0.5, 0.47);
            stroke(MARK, {at(0.33, 0.33), at(0.67, 0.67)});
            stroke(MARK, {at(0.67, 0.33), at(0.33, 0.67)});
            break;
    }
}

// look's icon at size x size, with premultiplied alpha: drawn large on black and on white, each
// pixel then the mean of its samples; what the white shows through is the transparency.
HBITMAP RenderIcon(ResultLook look, int size) {
    const int side = size * SUPERSAMPLE;
    std::uint8_t* onBlack = nullptr;
    std::uint8_t* onWhite = nullptr;
    std::uint8_t* out = nullptr;
    HBITMAP black = MakeDib(side, side, &onBlack);
    HBITMAP white = MakeDib(side, side, &onWhite);
    HBITMAP icon = MakeDib(size, size, &out);
    HDC dc = CreateCompatibleDC(nullptr);
    // If a bitmap or the DC could not be made, the drawing is skipped; the cleanup below copes
    // with whichever of them exist.
    if (black != nullptr && white != nullptr && icon != nullptr && dc != nullptr) {
        const RECT all{0, 0, side, side};
        for (HBITMAP bitmap : {black, white}) {
            HGDIOBJ old = SelectObject(dc, bitmap);
            FillRect(
                dc, &all,
                static_cast<HBRUSH>(GetStockObject(bitmap == black ? BLACK_BRUSH : WHITE_BRUSH)));
            DrawShape(dc, look, side);
            // GDI may still hold drawing calls in a batch; they must be finished before the loop
            // below reads the pixels directly.
            GdiFlush();
            SelectObject(dc, old);
        }
        const int samples = SUPERSAMPLE * SUPERSAMPLE;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                int sumBlack[3] = {0, 0, 0};
                int sumWhite = 0;
                for (int sy = 0; sy < SUPERSAMPLE; ++sy) {
                    for (int sx = 0; sx < SUPERSAMPLE; ++sx) {
                        // For size 16 (side 64), pixel x = 1, y = 0 with sx = 2, sy = 1 reads
                        // sample column 6 of row 1, at byte (64 + 6) * 4 = 280.
                        const std::size_t at =
                            (static_cast<std::size_t>(y * SUPERSAMPLE + sy) * side +
                             static_cast<std::size_t>(x * SUPERSAMPLE + sx)) *
                            4;
                        for (int c = 0; c < 3; ++c) sumBlack[c] += onBlack[at + c];
                        // One channel is enough: bare background differs by 255 in each of them,
                        // and a sample covered by the shape by 0.
                        sumWhite += onWhite[at + 1] - onBlack[at + 1];
                    }
                }
                std::uint8_t* pixel = out + (static_cast<std::size_t>(y) * size + x) * 4;
                // On black, uncovered samples add nothing, so the plain mean is already the colour
                // multiplied by its alpha.
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>(sumBlack[c] / samples);
                // With 4 of 16 samples uncovered, sumWhite is 1020, 1020 / 16 is 63 and the alpha
                // 192. A white mark's colour there is 12 * 255 / 16 = 191; the rounding keeps
                // colour from exceeding alpha, as premultiplied pixels require.
                pixel[3] = static_cast<std::uint8_t>(255 - sumWhite / samples);
            }
        }
    }
    if (dc != nullptr) DeleteDC(dc);
    if (black != nullptr) DeleteObject(black);
    if (white != nullptr) DeleteObject(white);
    // The caller owns the returned bitmap, which is null if it could not be made.
    return icon;
}

}  // namespace

ResultLook LookOfExitCode(int exitCode) {
    switch (exitCode) {
        case EXIT_DONE:
            return ResultLook::Done;
        case EXIT_NOTHING_TO_DO:
            return ResultLook::Nothing;
        case EXIT_NO_ACCESS:
            return ResultLook::NoAccess;
        // Any other exit code counts as a failure. Handling is never returned, as it stands for
        // work that has no exit code yet.
        default:
            return ResultLook::Failed;
    }
}

LookColours ColoursOf(ResultLook look) {
    switch (look) {
        case ResultLook::Done:
            return {RGB(0x14, 0x5a, 0x26), RGB(0xdd, 0xf2, 0xe1)};
        case ResultLook::Nothing:
            return {RGB(0x1d, 0x3f, 0x6e), RGB(0xe1, 0xea, 0xf5)};
        case ResultLook::NoAccess:
            return {RGB(0x6b, 0x45, 0x00), RGB(0xfb, 0xed, 0xc8)};
        case ResultLook::Failed:
            return {RGB(0x8a, 0x12, 0x12), RGB(0xf8, 0xdc, 0xdc)};
        case ResultLook::Handling:
            break;
    }
    // Handling takes the system's window colours, asked for on each call, so a change of the
    // user's colour scheme is followed.
    return {GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW)};
}

// The caller owns the list and destroys it. For another display scale a new list has to be made,
// since its icon size is fixed.
HIMAGELIST MakeResultIcons(int size) {
    HIMAGELIST icons = ImageList_Create(size, size, ILC_COLOR32, RESULT_LOOKS, 0);
    if (icons == nullptr) return nullptr;
    // The icons go in by ascending value, because DrawResultCell uses the look's value as the
    // index.
    for (int look = 0; look < RESULT_LOOKS; ++look) {
        HBITMAP icon = RenderIcon(static_cast<ResultLook>(look), size);
        ImageList_Add(icons, icon, nullptr);
        // The image list keeps its own copy of the picture, so the bitmap can go at once.
        if (icon != nullptr) DeleteObject(icon);
    }
    return icons;
}

void DrawResultCell(HDC dc, const RECT& cell, HIMAGELIST icons, ResultLook look,
                    const std::wstring& word, COLORREF text, COLORREF background, int padding) {
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &cell, brush);
    DeleteObject(brush);
    int iconWidth = 0;
    int iconHeight = 0;
    // Without an image list the sizes stay 0, and the word simply starts after the two paddings.
    if (icons != nullptr && ImageList_GetIconSize(icons, &iconWidth, &iconHeight)) {
        const int y = cell.top + (cell.bottom - cell.top - iconHeight) / 2;
        ImageList_Draw(icons, static_cast<int>(look), dc, cell.left + padding, y, ILD_TRANSPARENT);
    }
    RECT words = cell;
    // With a padding of 4 and an icon of 16, the word starts 24 pixels from the cell's left edge.
    words.left += padding + iconWidth + padding;
    words.right -= padding;
    // The DC keeps this text colour and the transparent mode after the return.
    SetTextColor(dc, text);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, word.c_str(), static_cast<int>(word.size()), &words,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void DrawProgressCell(HDC dc, const RECT& cell, int percent, const std::wstring& text,
                      COLORREF background, int inset) {
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &cell, brush);
    DeleteObject(brush);
    RECT bar{cell.left + inset, cell.top + inset, cell.right - inset, cell.bottom - inset};
    // A cell too small for its insets shows the background alone, without bar or text.
    if (bar.right <= bar.left || bar.bottom <= bar.top) return;
    HBRUSH inside = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    FillRect(dc, &bar, inside);
    DeleteObject(inside);
    RECT filled = bar;
    // The percentage is held to 0 to 100, so the fill stays inside the bar. Multiplying before
    // dividing keeps the precision: 200 pixels at 45 percent give 9000 / 100 = 90.
    filled.right = bar.left + (bar.right - bar.left) *
                                  (percent < 0     ? 0
                                   : percent > 100 ? 100
                                                   : percent) /
                                  100;
    HBRUSH fill = CreateSolidBrush(BAR_FILL);
    FillRect(dc, &filled, fill);
    DeleteObject(fill);
    // The frame comes after the fill, which would otherwise paint over its edge.
    HBRUSH frame = CreateSolidBrush(BAR_FRAME);
    FrameRect(dc, &bar, frame);
    DeleteObject(frame);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    // The text is centred on the whole bar, not on the filled part, so it stays in place as the
    // bar grows.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bar,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
}

}  // namespace tarnwick
