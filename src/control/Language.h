// The language the program speaks to its user: the first of the user's languages that a catalog
// built into the program has (German, French, Spanish, Japanese, Simplified Chinese), else
// English. Each program's main chooses it once, before it starts a thread; every face then
// translates what it shows with Translate. Records (the --json lines) are never translated.
//
// To make a new text translatable, write it in English inside Translate("...") where it is shown,
// or Translatable("...") where it is only defined (see docs/DEVELOPING.md, "Languages").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/Catalog.h"

namespace tarnwick {

// A catalog built into the program, as the build makes it from po/<language>.po.
struct BuiltInCatalog {
    const char* language;  // gettext's name: "de", "zh_CN"
    std::string_view mo;   // the compiled catalog
};
const std::vector<BuiltInCatalog>& BuiltInCatalogs();

// The user's languages in order of preference, as gettext reads them from the environment: the
// locale is the first set of LC_ALL, LC_MESSAGES and LANG; "C" and "POSIX" (with any codeset)
// are English, and then LANGUAGE is ignored; otherwise LANGUAGE, a list separated by colons, comes
// before the locale. Only the variables' text is read: no locale needs to be installed.
std::vector<std::string> LanguagesFromEnvironment(
    const std::function<const char*(const char*)>& variable);
// The same from a Windows language name, such as "de-DE" or "zh-Hans-CN": gettext's name.
std::string LanguageFromWindowsName(std::string_view name);
// The system's: the environment's on Linux, the user's interface languages on Windows.
std::vector<std::string> SystemLanguages();

// Chooses the catalog of the first language with one: each name is tried as it is, then without
// its territory ("de_AT.UTF-8@euro": "de_AT", then "de"). English (any "en") ends the search.
// Returns the language chosen, such as "de", or "" for English.
std::string UseLanguage(const std::vector<std::string>& languages);
// UseLanguage(SystemLanguages()).
std::string UseSystemLanguage();

// The chosen language's catalog (English until one is chosen).
const Catalog& UserCatalog();

// A text in the user's language.
#if defined(__GNUC__)
__attribute__((format_arg(1)))
#endif
const char*
Translate(const char* text);
#if defined(__GNUC__)
__attribute__((format_arg(2)))
#endif
const char*
TranslateIn(const char* context, const char* text);

// printf into a string: the way a translated text gets its numbers.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char* format, ...);

}  // namespace tarnwick
