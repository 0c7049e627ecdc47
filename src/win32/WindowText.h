// Texts in windows: the program's texts are UTF-8, Windows' wide functions take UTF-16; and the
// dialog templates' English texts in the user's language (control/Language.h).
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick {

std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

// A window's or a control's text.
void SetText(HWND window, const std::string& utf8);
std::string GetText(HWND window);

// Each control of a dialog just made from its template (at WM_INITDIALOG) shows its text in the
// user's language: the template's English text is looked up in the catalog, a push button's in
// the context "button". Controls whose text the program sets itself are left as they are.
void TranslateControls(HWND dialog);

}  // namespace tarnwick
