#include "control/Catalog.h"

#include <cstdint>
#include <cstring>

namespace tarnwick {
namespace {

// The .mo layout: a magic number (which also gives the byte order), a revision, the number of
// texts, the offsets of the table of English texts and of the table of their translations; each
// table entry is a length and an offset, and each text ends with a NUL byte not counted in its
// length. A text in a context is "context\x04text".
constexpr std::uint32_t MO_MAGIC = 0x950412DE;
constexpr std::uint32_t MO_MAGIC_SWAPPED = 0xDE120495;
constexpr char CONTEXT_SEPARATOR = '\x04';

class MoReader {
  public:
    explicit MoReader(std::string_view bytes) : m_Bytes(bytes) {}

    bool Word(std::size_t at, std::uint32_t& value) const {
        if (at > m_Bytes.size() || m_Bytes.size() - at < 4) return false;
        unsigned char b[4];
        std::memcpy(b, m_Bytes.data() + at, 4);
        value = m_Swapped ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                             std::uint32_t{b[2]} << 8 | b[3])
                          : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                             std::uint32_t{b[1]} << 8 | b[0]);
        return true;
    }
    void SetSwapped(bool swapped) { m_Swapped = swapped; }

    // Entry index of the table at offset: its text, which must end with a NUL inside the bytes.
    const char* Text(std::uint32_t table, std::uint32_t index, std::size_t& length) const {
        std::uint32_t size = 0, offset = 0;
        const std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
        if (!Word(entry, size) || !Word(entry + 4, offset)) return nullptr;
        if (offset > m_Bytes.size() || m_Bytes.size() - offset <= size) return nullptr;
        if (m_Bytes[offset + size] != '\0') return nullptr;
        length = size;
        return m_Bytes.data() + offset;
    }

  private:
    std::string_view m_Bytes;
    bool m_Swapped = false;
};

bool IsFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::vector<std::string> FormatSpecifiers(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t end = i + 1;
        if (end < text.size() && text[end] == '%') {
            i = end;
            continue;
        }
        // %[argument$][flags][width][.precision][length]conversion, or Qt's %1 (digits followed
        // by nothing that printf would read on with).
        std::size_t at = end;
        while (at < text.size() && IsDigit(text[at])) ++at;
        if (at > end && text[end] != '0' &&
            (at == text.size() ||
             std::strchr("$.hlLqjztdiouxXeEfFgGaAcspn", text[at]) == nullptr)) {
            found.emplace_back(text.substr(i, at - i));
            i = at - 1;
            continue;
        }
        if (at < text.size() && text[at] == '$' && at > end) end = at + 1;
        while (end < text.size() && IsFlag(text[end])) ++end;
        while (end < text.size() && (IsDigit(text[end]) || text[end] == '*')) ++end;
        if (end < text.size() && text[end] == '.') {
            ++end;
            while (end < text.size() && (IsDigit(text[end]) || text[end] == '*')) ++end;
        }
        while (end < text.size() && std::strchr("hlLqjzt", text[end]) != nullptr) ++end;
        if (end < text.size()) ++end;  // the conversion, whatever it is: a wrong one differs too
        found.emplace_back(text.substr(i, end - i));
        i = end - 1;
    }
    return found;
}

const Catalog& Catalog::English() {
    static const Catalog english;
    return english;
}

std::optional<Catalog> Catalog::Read(std::string_view mo) {
    MoReader reader(mo);
    std::uint32_t magic = 0, revision = 0, count = 0, originals = 0, translations = 0;
    if (!reader.Word(0, magic)) return std::nullopt;
    if (magic == MO_MAGIC_SWAPPED)
        reader.SetSwapped(true);
    else if (magic != MO_MAGIC)
        return std::nullopt;
    if (!reader.Word(4, revision) || (revision >> 16) > 1 || !reader.Word(8, count) ||
        !reader.Word(12, originals) || !reader.Word(16, translations))
        return std::nullopt;

    Catalog catalog;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t englishLength = 0, translatedLength = 0;
        const char* english = reader.Text(originals, i, englishLength);
        const char* translated = reader.Text(translations, i, translatedLength);
        if (english == nullptr || translated == nullptr) return std::nullopt;
        // The header (the empty text) describes the catalog; it is no text of the program's.
        if (englishLength == 0) continue;
        // A text with a plural has "singular\0plural"; it is looked up by its singular, and its
        // first form serves. The program's texts have none.
        const std::string_view key(english);
        const char* context = std::strchr(english, CONTEXT_SEPARATOR);
        const char* wording = context != nullptr ? context + 1 : english;
        if (FormatSpecifiers(wording) != FormatSpecifiers(translated)) {
            catalog.m_Rejected.emplace_back(key);
            continue;
        }
        catalog.m_Texts.emplace(key, translated);
    }
    return catalog;
}

const char* Catalog::Translate(const char* text) const {
    if (m_Texts.empty()) return text;
    const auto found = m_Texts.find(std::string_view(text));
    return found != m_Texts.end() ? found->second : text;
}

const char* Catalog::TranslateIn(const char* context, const char* text) const {
    if (m_Texts.empty()) return text;
    const std::string key = std::string(context) + CONTEXT_SEPARATOR + text;
    const auto found = m_Texts.find(std::string_view(key));
    return found != m_Texts.end() ? found->second : text;
}

}  // namespace tarnwick
