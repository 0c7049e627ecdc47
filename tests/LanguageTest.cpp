// The catalogs and the choice of language: reading a .mo file (a small one built here, in both
// byte orders, and broken ones), format specifiers, the languages that the environment and Windows
// name, and the catalogs built into the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ExpectedMessages.h"
#include "control/Catalog.h"
#include "control/Language.h"
#include "control/Outcomes.h"
#include "control/Texts.h"

namespace tarnwick {
namespace {

// A .mo file of the given texts (English, translation), as msgfmt lays it out: the header, the two
// tables, then the texts, each ending with a NUL. The header entry (empty English) comes first.
std::string MakeMo(const std::vector<std::pair<std::string, std::string>>& texts,
                   bool bigEndian = false) {
    // The texts keep the order they are given in. They are not sorted as msgfmt sorts them, so a
    // lookup that these tests pass cannot rely on sorted entries.
    std::vector<std::pair<std::string, std::string>> all = {{"", "Language: xx\n"}};
    all.insert(all.end(), texts.begin(), texts.end());
    const auto count = static_cast<std::uint32_t>(all.size());
    // The header is seven words of 4 bytes, and a table entry is two words, length and offset.
    // With one text given, count is 2 (the header entry counts), the translations table starts at
    // 44 and the strings at 28 + 16 + 16 = 60.
    const std::uint32_t originals = 28, translations = originals + 8 * count;
    std::string mo, strings;
    const auto word = [bigEndian](std::string& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            // The value 28 (0x1C) travels as 1C 00 00 00 in little-endian and as 00 00 00 1C in
            // big-endian. The magic number goes through here too, so its byte order tells the
            // reader how to take the other words.
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    word(mo, 0x950412DE);
    word(mo, 0);
    word(mo, count);
    word(mo, originals);
    word(mo, translations);
    // The last two words describe the optional hash table. A size of 0 means there is none, so a
    // reader has to find texts through the two tables.
    word(mo, 0);
    word(mo, 0);
    const std::uint32_t stringsAt = translations + 8 * count;
    std::string tables[2];
    // Both sides append to the same strings, so the translations' offsets continue after the last
    // original. Offsets count from the start of the file, which is why stringsAt has to be known
    // before the tables are filled.
    for (int side = 0; side < 2; ++side) {
        for (const auto& entry : all) {
            const std::string& text = side == 0 ? entry.first : entry.second;
            // The length leaves out the closing NUL, though the NUL is stored. The offset below
            // must be taken before the text is appended, or it would point behind the text.
            word(tables[side], static_cast<std::uint32_t>(text.size()));
            word(tables[side], stringsAt + static_cast<std::uint32_t>(strings.size()));
            strings += text;
            strings += '\0';
        }
    }
    return mo + tables[0] + tables[1] + strings;
}

TEST(Catalog, TranslatesItsTextsInContextAndLeavesOthersEnglish) {
    for (const bool bigEndian : {false, true}) {
        const std::string mo = MakeMo({{"Device:", "Gerät:"},
                                       {std::string("button") + '\x04' + "Update", "Aktualisieren"},
                                       {"Release %s", "Release %s"}},
                                      bigEndian);
        const std::optional<Catalog> catalog = Catalog::Read(mo);
        ASSERT_TRUE(catalog) << "big-endian " << bigEndian;
        // MakeMo wrote four entries, but the header entry is not counted.
        EXPECT_EQ(catalog->Size(), 3u);
        EXPECT_STREQ(catalog->Translate("Device:"), "Gerät:");
        EXPECT_STREQ(catalog->TranslateIn("button", "Update"), "Aktualisieren");
        // Out of its context a text is not the context's.
        EXPECT_STREQ(catalog->Translate("Update"), "Update");
        EXPECT_STREQ(catalog->TranslateIn("label", "Update"), "Update");
        EXPECT_STREQ(catalog->Translate("File Version:"), "File Version:");
        // The header is no text of the program's.
        EXPECT_STREQ(catalog->Translate(""), "");
    }
}

// A translation is later used as the format for the English text's arguments, so a %s where the
// number for %u is passed would read a wrong argument. Such an entry falls back to English by
// itself, while the rest of the catalog stays in use.
TEST(Catalog, LeavesOutATranslationWhoseSpecifiersDifferFromItsEnglish) {
    const std::string mo =
        MakeMo({{"Block %u: 0x%08X", "Block %s: 0x%08X"},
                {"%d updated, %d failed", "%d aktualisiert"},
                {"cannot open \"%1\"", "kann \xE2\x80\x9E%1\xE2\x80\x9C nicht öffnen"},
                {"Verify OK!", "Prüfung OK!"}});
    const std::optional<Catalog> catalog = Catalog::Read(mo);
    ASSERT_TRUE(catalog);
    // Rejected names the English texts in file order: the first differs in a specifier's type, the
    // second has one specifier too few.
    EXPECT_EQ(catalog->Rejected(),
              (std::vector<std::string>{"Block %u: 0x%08X", "%d updated, %d failed"}));
    EXPECT_STREQ(catalog->Translate("Block %u: 0x%08X"), "Block %u: 0x%08X");
    EXPECT_STREQ(catalog->Translate("Verify OK!"), "Prüfung OK!");
    EXPECT_STREQ(catalog->Translate("cannot open \"%1\""),
                 "kann \xE2\x80\x9E%1\xE2\x80\x9C nicht öffnen");
}

TEST(Catalog, RefusesBytesThatAreNotAWellFormedCatalog) {
    const std::string good = MakeMo({{"Device:", "Gerät:"}});
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string pastTheEnd = good;
    // The last translation's offset beyond the bytes.
    pastTheEnd[28 + 8 * 2 + 8 + 4] = '\x7F';
    std::string noNul = good;
    noNul.back() = 'x';
    // The cuts cover no bytes at all, a header broken off after 10 bytes, and a file that ends at
    // byte 60, where both tables are whole but the strings they point to are gone.
    for (const std::string& bytes :
         {std::string(), good.substr(0, 10), badMagic, pastTheEnd, noNul, good.substr(0, 60)})
        EXPECT_FALSE(Catalog::Read(bytes)) << bytes.size() << " bytes";
}

TEST(Catalog, FormatSpecifiersArePrintfsAndQtsInOrder) {
    // A doubled percent sign prints a percent sign and takes no argument, so it yields nothing. A
    // number without a conversion after it is Qt's placeholder and ends at its digits, while
    // "%2$-5.3lu" is kept whole with position, flag, width, precision and length. A lone percent
    // sign at the end is reported as it stands.
    const std::map<std::string, std::vector<std::string>> cases = {
        {"Update and Verify OK!\nCheckSum:0x%08X\nRelease %s", {"%08X", "%s"}},
        {"100%% done", {}},
        {"%d updated, %d failed", {"%d", "%d"}},
        {"V%X.%02X", {"%X", "%02X"}},
        {"%1$s and %2$-5.3lu", {"%1$s", "%2$-5.3lu"}},
        {"Try '%1 --help'.", {"%1"}},
        {"(%1).", {"%1"}},
        {"at the end %", {"%"}},
    };
    for (const auto& [text, specifiers] : cases)
        EXPECT_EQ(FormatSpecifiers(text), specifiers) << text;
}

TEST(Language, EnvironmentAsGettextReadsIt) {
    using Env = std::map<std::string, std::string>;
    // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty variable counts as unset. The
    // locale found this way decides whether LANGUAGE is heeded: with C, POSIX or no locale at all
    // the result is empty, even if LANGUAGE names German.
    const std::vector<std::pair<Env, std::vector<std::string>>> cases = {
        {{}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.UTF-8"}},
         {"ja_JP.UTF-8"}},
        // LANGUAGE first, unless the locale is C.
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "es:fr"}}, {"es", "fr", "de_DE.UTF-8"}},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}, {"LANGUAGE", "de"}}, {}},
        {{{"LANG", "POSIX"}}, {}},
        {{{"LANGUAGE", "de"}}, {}},
        {{{"LANG", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.GB18030"}}, {"zh_CN.GB18030"}},
    };
    for (const auto& [env, languages] : cases) {
        // The lookup answers like getenv: a null pointer for an unset variable, which differs from
        // a variable set to an empty string. The pointers stay valid during the call because env
        // outlives it.
        EXPECT_EQ(LanguagesFromEnvironment([&env](const char* name) -> const char* {
                      const auto found = env.find(name);
                      return found == env.end() ? nullptr : found->second.c_str();
                  }),
                  languages)
            << ::testing::PrintToString(env);
    }
}

TEST(Language, WindowsNamesAsGettextNamesThem) {
    // A script subtag is dropped when a region follows it, as in "zh-Hans-CN". Alone, "zh-Hans"
    // has to become zh_CN, and so does "zh-SG", while Hong Kong and Taiwan keep their own names.
    const std::map<std::string, std::string> cases = {
        {"de-DE", "de_DE"},      {"fr", "fr"},         {"ja-JP", "ja_JP"}, {"zh-CN", "zh_CN"},
        {"zh-Hans-CN", "zh_CN"}, {"zh-Hans", "zh_CN"}, {"zh-SG", "zh_CN"}, {"zh-TW", "zh_TW"},
        {"zh-Hant-HK", "zh_HK"}, {"es-419", "es_419"}, {"en-US", "en_US"}, {"", ""},
    };
    for (const auto& [windows, gettext] : cases)
        EXPECT_EQ(LanguageFromWindowsName(windows), gettext) << windows;
}

// Restores English after a test that chose a language.
class ChosenLanguage : public ::testing::Test {
  protected:
    // The chosen catalog is state shared by the whole process, so it would leak into later tests.
    // GoogleTest also calls TearDown after a failed ASSERT, which a reset at the end of the test
    // body would miss.
    void TearDown() override { UseLanguage({}); }
};

TEST_F(ChosenLanguage, FirstLanguageWithACatalogWinsAndEnglishEndsTheSearch) {
    // The charset, the modifier and, if need be, the territory are dropped to find a catalog:
    // "de_AT.UTF-8@euro" ends at "de". English counts as found although it has no catalog, so
    // "en_US.UTF-8" before "de" gives an empty name and not German.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"de_DE.UTF-8"}, "de"},
        {{"de_AT.UTF-8@euro"}, "de"},
        {{"ja_JP.eucJP"}, "ja"},
        {{"zh_CN.UTF-8"}, "zh_CN"},
        // No catalog for Taiwan's Chinese, nor one for plain "zh": the next language.
        {{"zh_TW.UTF-8", "zh", "fr_FR"}, "fr"},
        {{"pt_BR.UTF-8", "es_MX.UTF-8"}, "es"},
        {{"en_US.UTF-8", "de"}, ""},
        {{"nl_NL.UTF-8"}, ""},
        {{}, ""},
    };
    for (const auto& [languages, chosen] : cases) {
        EXPECT_EQ(UseLanguage(languages), chosen) << ::testing::PrintToString(languages);
        // Addresses are compared, as English is one shared object. The cases run without a reset
        // between them, so the English ones also show that a catalog chosen earlier is let go.
        EXPECT_EQ(&UserCatalog() == &Catalog::English(), chosen.empty());
    }
}

TEST(Language, EveryCatalogBuiltInIsWholeAndWellFormed) {
    const std::vector<std::string> expected = {"de", "es", "fr", "ja", "zh_CN"};
    std::vector<std::string> languages;
    std::size_t size = 0;
    for (const BuiltInCatalog& built : BuiltInCatalogs()) {
        languages.push_back(built.language);
        const std::optional<Catalog> catalog = Catalog::Read(built.mo);
        ASSERT_TRUE(catalog) << built.language;
        EXPECT_EQ(catalog->Rejected(), std::vector<std::string>()) << built.language;
        // Every catalog translates the same texts.
        if (size == 0) size = catalog->Size();
        EXPECT_EQ(catalog->Size(), size) << built.language;
        // Equal sizes alone would also hold if all the catalogs were nearly empty, hence a lower
        // bound.
        EXPECT_GT(catalog->Size(), 50u) << built.language;
    }
    // The comparison covers the order too, so a new language has to be added to expected at its
    // place in the built-in list.
    EXPECT_EQ(languages, expected);
}

TEST_F(ChosenLanguage, TheFacesTextsFollowTheLanguageAndTheRecordsStayEnglish) {
    const UpdateOutcome ok{UpdateResult::Ok, 0x0041ABB6};
    const std::string english = DescribeOutcome(ok).message.text;
    EXPECT_EQ(english, test::ExpectedText(UpdateResult::Ok, 0x0041ABB6));
    // If German were not chosen, the comparisons below would say nothing about translation, so the
    // test stops here.
    ASSERT_EQ(UseLanguage({"de_DE.UTF-8"}), "de");
    // The records' English whatever the language; the face's with the number filled in.
    EXPECT_EQ(DescribeOutcome(ok).message.text, english);
    const std::string german = OutcomeMessage(ok).text;
    EXPECT_NE(german, english);
    EXPECT_NE(german.find("0x0041ABB6"), std::string::npos) << german;
    EXPECT_NE(german.find(test::EXPECTED_RELEASE_TEXT), std::string::npos) << german;
    EXPECT_NE(WindowCaption().find(test::EXPECTED_RELEASE_TEXT), std::string::npos);
    EXPECT_STRNE(Translate(NOT_ZANDREL_TEXT), NOT_ZANDREL_TEXT);
}

}  // namespace
}  // namespace tarnwick
