/*
 * Measures the station window's texts in their own fonts and stacks its rows from the top: mode,
 * counters, status, list, records file. Each row starts where the one above ends, so the
 * calculations must keep that order, and the list takes the height left over. The places are
 * gathered first and applied in one deferred batch. In a client area that is too small, the rows
 * keep their least room and run past the edge.
 */
#include "win32/StationLayout.h"

#include <algorithm>
#include <vector>

#include "resource.h"
#include "win32/Dpi.h"

namespace tarnwick {
namespace {

// Runs measure with control's font selected into a screen DC.
template <typename Measure>
auto WithFont(HWND control, Measure measure) {
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    // WM_GETFONT answers null for a control that uses the system font; a fresh DC already has that
    // one selected, so nothing is changed or put back.
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    auto result = measure(dc);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return result;
}

// The height of text broken into lines of at most width pixels, in control's font.
int WrappedHeight(HWND control, const std::wstring& text, int width) {
    return WithFont(control, [&](HDC dc) {
        RECT rect{0, 0, width, 0};
        // An empty text is measured as a space, so that it still takes the height of one line.
        // DT_CALCRECT draws nothing and only adjusts rect, whose bottom is then the height because
        // its top is 0.
        DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &rect,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        return static_cast<int>(rect.bottom);
    });
}

// The places, gathered and then given in one go.
class Placement {
  public:
    explicit Placement(HWND window) : m_Window(window) {}
    void Put(int id, int x, int y, int width, int height) {
        m_Places.push_back({GetDlgItem(m_Window, id), {x, y, x + width, y + height}});
    }
    void Apply() const {
        HDWP positions = BeginDeferWindowPos(static_cast<int>(m_Places.size()));
        for (const auto& [control, rect] : m_Places) {
            // DeferWindowPos may hand back a different handle, so each call must use the latest
            // one. Once it returns null the batch is lost: the remaining places are skipped and
            // EndDeferWindowPos must not be called.
            if (control == nullptr || positions == nullptr) continue;
            positions =
                DeferWindowPos(positions, control, nullptr, rect.left, rect.top,
                               std::max(0L, rect.right - rect.left),
                               std::max(0L, rect.bottom - rect.top), SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (positions != nullptr) EndDeferWindowPos(positions);
    }

  private:
    HWND m_Window;
    std::vector<std::pair<HWND, RECT>> m_Places;
};

}  // namespace

FontUnits::FontUnits(HWND control) {
    // The dialog manager's base units: the mean width of the letters, and the font's height.
    const auto [x, y] = WithFont(control, [](HDC dc) {
        TEXTMETRICW metrics{};
        SIZE letters{};
        const wchar_t* const alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        if (!GetTextMetricsW(dc, &metrics) || !GetTextExtentPoint32W(dc, alphabet, 52, &letters))
            return std::pair{0, 0};
        // Halves with rounding: 52 letters that are 312 pixels wide give 312 / 26 = 12, then (12 +
        // 1) / 2 = 6 pixels as the mean width.
        return std::pair{static_cast<int>((letters.cx / 26 + 1) / 2),
                         static_cast<int>(metrics.tmHeight)};
    });
    // A failed measurement comes back as 0, 0 and leaves the default base units, so lengths never
    // collapse to zero.
    if (x > 0 && y > 0) {
        m_BaseX = x;
        m_BaseY = y;
    }
}

SIZE TextExtent(HWND control, const std::wstring& text) {
    return WithFont(control, [&](HDC dc) {
        SIZE size{0, 0};
        if (!text.empty())
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    });
}

std::wstring WindowText(HWND control) {
    // The extra place holds the terminating null that GetWindowTextW writes. The resize then cuts
    // the text to the count really copied, which drops that null.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The texts are measured anew on each call, so call this again after a change of text, font, DPI
// or client size. The least height returned depends on the present width: a narrower window can
// wrap the status onto more lines.
SIZE PlaceStationControls(HWND window, UINT dpi) {
    HWND list = GetDlgItem(window, IDC_STATION_LIST);
    const FontUnits units(list != nullptr ? list : window);
    const auto textWidth = [window](int id) {
        HWND control = GetDlgItem(window, id);
        return control != nullptr ? static_cast<int>(TextExtent(control, WindowText(control)).cx)
                                  : 0;
    };
    // A static draws its text with word breaks: the room of its text on one line and a little
    // more, lest a pixel of rounding, or another font that fills in a glyph, break it in two.
    const auto labelWidth = [&](int id) { return textWidth(id) + units.X(2); };
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    const int margin = units.X(7);
    const int marginY = units.Y(7);
    const int rowGap = units.Y(6);
    Placement places(window);

    // The mode in its group, the force flag beside it, Export at the right.
    const int check = SystemMetricForDpi(SM_CXMENUCHECK, dpi) + units.X(4);
    const int lineHeight = units.Y(10);
    // A button needs room for its mark and the gap after it as well as for its text; check is that
    // extra room.
    const int update = check + textWidth(IDC_STATION_UPDATE);
    const int verify = check + textWidth(IDC_STATION_VERIFY);
    const int inside = units.X(6);
    // The group must hold both radio buttons side by side, or its own caption where a translation
    // makes that the longer one.
    const int group = std::max(inside + update + units.X(10) + verify + inside,
                               textWidth(IDC_STATION_MODE) + units.X(12));
    const int groupHeight = units.Y(26);
    const int radios = marginY + units.Y(11);
    places.Put(IDC_STATION_MODE, margin, marginY, group, groupHeight);
    places.Put(IDC_STATION_UPDATE, margin + inside, radios, update, lineHeight);
    places.Put(IDC_STATION_VERIFY, margin + inside + update + units.X(10), radios, verify,
               lineHeight);
    const int force = check + textWidth(IDC_STATION_FORCE);
    places.Put(IDC_STATION_FORCE, margin + group + units.X(10), radios, force, lineHeight);
    const int exportWidth = std::max(units.X(50), textWidth(IDC_STATION_EXPORT) + units.X(12));
    const int buttonHeight = units.Y(14);
    const int topWidth = margin + group + units.X(10) + force + units.X(10) + exportWidth + margin;
    // Export keeps to the right margin, but in a narrow window it stops beside the force flag:
    // with a width of 500 and a topWidth of 620 it is placed as if the window were 620 wide.
    places.Put(IDC_STATION_EXPORT, std::max(width, topWidth) - margin - exportWidth,
               radios + (lineHeight - buttonHeight) / 2, exportWidth, buttonHeight);

    // The counters: each label, then its field.
    const int counters = marginY + groupHeight + rowGap;
    const int fieldHeight = units.Y(12);
    const int labelHeight = units.Y(8);
    // The fields are sized for a sample text and not for their present values, so the row does not
    // shift while the counters run.
    const int fieldWidth = static_cast<int>(TextExtent(window, L"000:00:00").cx) + units.X(8);
    int x = margin;
    for (const int label :
         {IDC_STATION_DONE_LABEL, IDC_STATION_NOTHING_LABEL, IDC_STATION_FAILED_LABEL,
          IDC_STATION_PER_HOUR_LABEL, IDC_STATION_SINCE_LABEL}) {
        const int room = labelWidth(label);
        places.Put(label, x, counters + (fieldHeight - labelHeight) / 2, room, labelHeight);
        x += room + units.X(3);
        // Each field's ID follows its label's.
        places.Put(label + 1, x, counters, fieldWidth, fieldHeight);
        x += fieldWidth + units.X(10);
    }
    // The loop leaves x one gap beyond the last field; that gap is taken back and the right margin
    // added.
    const int countersWidth = x - units.X(10) + margin;

    // The status: its icon, then its text on as many lines as it takes.
    const int status = counters + fieldHeight + rowGap;
    const int icon = SystemMetricForDpi(SM_CXSMICON, dpi);
    const int statusX = margin + icon + units.X(4);
    // The width has to be settled before the height, since it decides where the status text wraps.
    const int statusWidth = std::max(width, countersWidth) - margin - statusX;
    HWND statusText = GetDlgItem(window, IDC_STATION_STATUS);
    const int statusHeight = std::max(
        statusText != nullptr ? WrappedHeight(statusText, WindowText(statusText), statusWidth)
                              : labelHeight,
        icon);
    places.Put(IDC_STATION_STATUS_ICON, margin, status, icon, icon);
    places.Put(IDC_STATION_STATUS, statusX, status, statusWidth, statusHeight);

    // The list under its label, down to the records' file.
    const int listLabel = status + statusHeight + rowGap;
    places.Put(IDC_STATION_LIST_LABEL, margin, listLabel, labelWidth(IDC_STATION_LIST_LABEL),
               labelHeight);
    const int listTop = listLabel + labelHeight + units.Y(2);
    // The records line sits on the bottom margin. In a low window the least height is used
    // instead: records becomes listTop + Y(40) + Y(5), which leaves the list exactly Y(40) high.
    const int records =
        std::max(height, listTop + units.Y(40) + units.Y(5) + lineHeight + marginY) - marginY -
        lineHeight;
    // The status sets no least width of its own, because it wraps; the list asks for 200 units.
    const int least = std::max({topWidth, countersWidth, margin + units.X(200) + margin});
    places.Put(IDC_STATION_LIST, margin, listTop, std::max(width, least) - 2 * margin,
               records - units.Y(5) - listTop);
    const int recordsLabel = labelWidth(IDC_STATION_RECORDS_LABEL);
    places.Put(IDC_STATION_RECORDS_LABEL, margin, records + (lineHeight - labelHeight) / 2,
               recordsLabel, labelHeight);
    const int recordsX = margin + recordsLabel + units.X(4);
    places.Put(IDC_STATION_RECORDS, recordsX, records, std::max(width, least) - margin - recordsX,
               lineHeight);
    places.Apply();
    // This height repeats the sum used for records above; change the two together, or the list
    // gets less than its least height at the size returned here.
    return {least, listTop + units.Y(40) + units.Y(5) + lineHeight + marginY};
}

}  // namespace tarnwick
