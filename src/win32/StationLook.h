// How the station's list looks: each result's colours and icon (never colour alone: an icon of its
// own shape beside each word), and the Result and Progress cells that the list leaves to the window
// to draw.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

namespace tarnwick {

// What a row's result is, as the list shows it.
enum class ResultLook { Handling, Done, Nothing, NoAccess, Failed };
constexpr int RESULT_LOOKS = 5;

// The look of an exit code of the outcome table.
ResultLook LookOfExitCode(int exitCode);

struct LookColours {
    COLORREF text;
    COLORREF background;
};
// The colours of a row that ended so; a row under way has the list's own.
LookColours ColoursOf(ResultLook look);

// The looks' icons, drawn at size x size pixels (smoothed, with an alpha channel): index = look.
// The caller owns the list.
HIMAGELIST MakeResultIcons(int size);

// A cell of the Result column: the background, the look's icon, then the word.
void DrawResultCell(HDC dc, const RECT& cell, HIMAGELIST icons, ResultLook look,
                    const std::wstring& word, COLORREF text, COLORREF background, int padding);
// A cell of the Progress column: a bar filled to percent, its text (such as "48 %") on it.
void DrawProgressCell(HDC dc, const RECT& cell, int percent, const std::wstring& text,
                      COLORREF background, int inset);

}  // namespace tarnwick
