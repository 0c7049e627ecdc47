/*
 * Converts text between UTF-8 and UTF-16, and on top of that reads, sets and translates the texts
 * of windows. Both conversions call Windows twice, first for the size and then to fill a string of
 * that size; a size of 0 gives an empty string. TranslateControls takes each direct child's text
 * through GetText and writes it back through SetText.
 */
#include "win32/WindowText.h"

#include "control/Language.h"

namespace tarnwick {

std::wstring Utf16(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The length is passed explicitly, so the size counts no terminator and the string needs no
    // trimming.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                            size);
    return text;
}

std::string Utf8(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(),
                            size, nullptr, nullptr);
    return text;
}

void SetText(HWND window, const std::string& utf8) {
    SetWindowTextW(window, Utf16(utf8).c_str());
}

std::string GetText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // The buffer has one unit more for the terminator, which the returned count leaves out: "Stop"
    // needs 5 units and is cut back to 4.
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return Utf8(text);
}

void TranslateControls(HWND dialog) {
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        const std::string english = GetText(control);
        if (english.empty()) continue;
        wchar_t className[16] = {};
        GetClassNameW(control, className, 16);
        const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
        // The type bits mean something else in other window classes, so the class must match too.
        const bool pushButton = lstrcmpiW(className, L"Button") == 0 &&
                                (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
        const char* translated =
            pushButton ? TranslateIn("button", english.c_str()) : Translate(english.c_str());
        if (english != translated) SetText(control, translated);
    }
}

}  // namespace tarnwick
