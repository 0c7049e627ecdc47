/*
 * Turns the user's language preferences into one catalog pointer, from which the translating
 * functions take their texts. Preferences arrive as gettext names, from environment variables or
 * converted from Windows names. UseLanguage widens each name into candidates, most exact first,
 * and stores the first catalog found in an atomic global. Translate and TranslateIn load that
 * pointer on each call, so a new choice affects the calls after it, not texts already fetched.
 */
#include "control/Language.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tarnwick {
namespace {

// Null stands for English. Any other value points into the list that CatalogOf keeps for the whole
// run, so nobody has to free it.
std::atomic<const Catalog*> g_UserCatalog{nullptr};

// gettext's "C" locale, with or without a codeset ("C.UTF-8").
bool IsPlainLocale(std::string_view name) {
    const std::string_view base = name.substr(0, name.find('.'));
    return base == "C" || base == "POSIX";
}

// Empty parts are dropped: "de::fr" gives "de" and "fr", and an empty text gives no parts at all.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) parts.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// "de_AT.UTF-8@euro": "de_AT@euro", "de_AT", "de@euro", "de" (the codeset says nothing about the
// language).
std::vector<std::string> Candidates(std::string_view name) {
    std::string_view modifier;
    if (const std::size_t at = name.find('@'); at != std::string_view::npos) {
        // The modifier keeps its '@', so it can be appended to each base as it is.
        modifier = name.substr(at);
        name = name.substr(0, at);
    }
    name = name.substr(0, name.find('.'));
    const std::string_view language = name.substr(0, name.find('_'));
    std::vector<std::string> candidates;
    for (const std::string_view base : {name, language}) {
        if (!modifier.empty()) candidates.push_back(std::string(base) + std::string(modifier));
        candidates.emplace_back(base);
        // Without a territory, name and language are equal, and a second round would only repeat
        // the same candidates: "de" gives just "de".
        if (base == language) break;
    }
    return candidates;
}

// The catalog of a language built in, read once.
const Catalog* CatalogOf(const std::string& language) {
    struct Loaded {
        std::string language;
        std::optional<Catalog> catalog;
    };
    // Filled on the first call and not changed afterwards, so pointers into it stay valid. A
    // catalog that could not be read keeps an empty optional; the lookup below passes over it, and
    // the search goes on as if the language were not built in.
    static const std::vector<Loaded> loaded = [] {
        std::vector<Loaded> all;
        for (const BuiltInCatalog& built : BuiltInCatalogs())
            all.push_back({built.language, Catalog::Read(built.mo)});
        return all;
    }();
    for (const Loaded& entry : loaded)
        if (entry.language == language && entry.catalog) return &*entry.catalog;
    return nullptr;
}

}  // namespace

std::vector<std::string> LanguagesFromEnvironment(
    const std::function<const char*(const char*)>& variable) {
    // An unset variable and an empty one look the same, so an empty LC_ALL lets LC_MESSAGES or
    // LANG decide.
    const auto value = [&](const char* name) -> std::string_view {
        const char* text = variable(name);
        return text != nullptr ? text : "";
    };
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) break;
    }
    if (locale.empty() || IsPlainLocale(locale)) return {};
    // LANGUAGE goes first because UseLanguage takes the first match: LANGUAGE "fr:de" with LANG
    // "de_DE.UTF-8" gives "fr", "de", "de_DE.UTF-8".
    std::vector<std::string> languages = Split(value("LANGUAGE"), ':');
    languages.emplace_back(locale);
    return languages;
}

std::string LanguageFromWindowsName(std::string_view name) {
    // language[-Script][-REGION]: gettext has territories, and names Chinese by them.
    const std::vector<std::string> parts = Split(name, '-');
    if (parts.empty()) return {};
    std::string language = parts[0];
    std::string script, region;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // A part of four characters counts as the script, the first other one as the region; later
        // ones are ignored. "zh-Hans-CN" gives script "Hans" and region "CN".
        if (parts[i].size() == 4)
            script = parts[i];
        else if (region.empty())
            region = parts[i];
    }
    if (language == "zh") {
        // An explicit script outweighs the region: "zh-Hans-HK" becomes "zh_CN", while
        // "zh-Hant-HK" becomes "zh_HK" and "zh-Hant" becomes "zh_TW".
        if (script == "Hans" || (script.empty() && (region == "CN" || region == "SG")))
            return "zh_CN";
        return region.empty() ? "zh_TW" : "zh_" + region;
    }
    return region.empty() ? language : language + "_" + region;
}

std::vector<std::string> SystemLanguages() {
#if defined(_WIN32)
    std::vector<std::string> languages;
    ULONG count = 0, size = 0;
    // The first call, without a buffer, asks for the size in characters; the second fills the
    // buffer.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        std::wstring names(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
            // Names separated by NULs, the list ending with two.
            for (const wchar_t* name = names.c_str(); *name != L'\0'; name += wcslen(name) + 1) {
                std::string ascii;
                for (const wchar_t* c = name; *c != L'\0'; ++c)
                    ascii += *c < 0x80 ? static_cast<char>(*c) : '?';
                languages.push_back(LanguageFromWindowsName(ascii));
            }
        }
    }
    // Reached when the preferred list gave nothing: the single interface language, known by its
    // numeric identifier, is turned into a name and converted the same way.
    if (languages.empty()) {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                             LOCALE_NAME_MAX_LENGTH, 0) > 0) {
            std::string ascii;
            for (const wchar_t* c = name; *c != L'\0'; ++c)
                ascii += *c < 0x80 ? static_cast<char>(*c) : '?';
            languages.push_back(LanguageFromWindowsName(ascii));
        }
    }
    return languages;
#else
    return LanguagesFromEnvironment([](const char* name) { return std::getenv(name); });
#endif
}

std::string UseLanguage(const std::vector<std::string>& languages) {
    for (const std::string& name : languages) {
        for (const std::string& candidate : Candidates(name)) {
            // English needs no catalog, so it must be recognised here, or the search would run on
            // to a later language: "en_GB" before "de" gives English.
            if (candidate == "en" || candidate.rfind("en_", 0) == 0 || IsPlainLocale(candidate)) {
                g_UserCatalog = nullptr;
                return {};
            }
            if (const Catalog* catalog = CatalogOf(candidate)) {
                g_UserCatalog = catalog;
                return candidate;
            }
        }
    }
    // Nothing matched: an earlier choice is dropped too, so the result depends on this call's list
    // alone.
    g_UserCatalog = nullptr;
    return {};
}

std::string UseSystemLanguage() {
    return UseLanguage(SystemLanguages());
}

const Catalog& UserCatalog() {
    // One load into a local, so that the null test and the dereference see the same pointer even
    // if another thread changes the choice in between.
    const Catalog* catalog = g_UserCatalog;
    return catalog != nullptr ? *catalog : Catalog::English();
}

const char* Translate(const char* text) {
    return UserCatalog().Translate(text);
}

const char* TranslateIn(const char* context, const char* text) {
    return UserCatalog().TranslateIn(context, text);
}

std::string Format(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // Measuring uses up the first argument list, so the second pass needs its own copy.
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    // Zero (empty result) and a negative size (a formatting error) both leave the text empty.
    if (size > 0) {
        // One extra character for the NUL that vsnprintf writes, cut off again below: "%d" with 42
        // measures 2, gets a buffer of 3 and ends as 2.
        text.resize(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(size));
    }
    va_end(again);
    return text;
}

}  // namespace tarnwick
