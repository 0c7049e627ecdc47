// One language's translations of the program's texts, read from a compiled gettext catalog (a .mo
// file's bytes, built into the program). A text is looked up by its English wording, and by a
// context where one English wording has two meanings; a text without a translation stays English.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Marks an English text for the catalog without translating it where it is written (a table, a
// constant): whoever shows it translates it then, with Translate.
constexpr const char* Translatable(const char* text) {
    return text;
}

// The format specifiers of a text, in order: printf's conversions, such as {"%08X", "%s"} ("%%" is
// none), and Qt's placeholders ("%1"). A translation must have the very same as its English text.
std::vector<std::string> FormatSpecifiers(std::string_view text);

class Catalog {
  public:
    // English: every text as it is written.
    Catalog() = default;
    static const Catalog& English();

    // The translations in a .mo file's bytes, which must outlive the catalog (they are the
    // program's own). A translation whose format specifiers are not its English text's is left out,
    // so that a wrong one shows English rather than reading arguments that are not there. Nothing
    // when the bytes are not a well-formed catalog.
    static std::optional<Catalog> Read(std::string_view mo);

    // The translation of text, or text itself.
    const char* Translate(const char* text) const;
    // The same in a context (gettext's msgctxt).
    const char* TranslateIn(const char* context, const char* text) const;

    // How many translations it holds, and the English texts of those it left out.
    std::size_t Size() const { return m_Texts.size(); }
    const std::vector<std::string>& Rejected() const { return m_Rejected; }

  private:
    std::unordered_map<std::string_view, const char*> m_Texts;
    std::vector<std::string> m_Rejected;
};

}  // namespace tarnwick
