// The command line in the user's language: its messages translated with their numbers filled in
// (LANG as the environment gives it, read as the tool reads it), and its JSON lines the same in
// every language but for when they were written and how long they took.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "CliHarness.h"
#include "ExpectedMessages.h"
#include "cli/Cli.h"
#include "control/Language.h"

namespace tarnwick::cli {
namespace {

using test::Json;

constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;

// Chooses the language that LANG names, as the tool's main does with the process's environment.
std::string UseLang(const std::string& lang) {
    return UseLanguage(LanguagesFromEnvironment([&lang](const char* name) {
        return std::string(name) == "LANG" ? lang.c_str() : nullptr;
    }));
}

class LanguageCliTest : public ::testing::Test {
  protected:
    void TearDown() override { UseLanguage({}); }

    // The tool on fresh accessories: one for each version given, with its faults.
    test::Ran Run(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::uint16_t, sim::Faults>>& accessories) {
        test::Accessories attached;
        for (const auto& [version, faults] : accessories) attached.Add(version, faults);
        std::ostringstream out, err;
        Interruption interruption;
        CliEnvironment env =
            test::TestEnvironment(*attached.sim, out, err, false, interruption, {});
        test::Ran run;
        run.code = RunCli(args, env);
        run.out = out.str();
        run.err = err.str();
        return run;
    }
};

std::string Filled(const char* format, unsigned total) {
    char text[200];
    std::snprintf(text, sizeof text, format, total, test::EXPECTED_RELEASE_TEXT);
    return text;
}

TEST_F(LanguageCliTest, SuccessGateAndFailureInGermanAndJapaneseWithTheirNumbers) {
    struct Expected {
        std::string lang, success, gate, failure, none;
    };
    const std::vector<Expected> languages = {
        {"de_DE.UTF-8",
         Filled("Aktualisierung und Prüfung OK!\nPrüfsumme: 0x%08X\nRelease %s\n",
                test::ReleaseTotal()),
         "Die Geräteversion ist gleich der Dateiversion.\nAktualisierung nicht möglich!\n",
         "Fehler beim Aktualisieren des Geräte-ROMs!\n", "Kein Zubehör gefunden\n"},
        {"ja_JP.UTF-8",
         Filled("更新と検証が完了しました!\nチェックサム: 0x%08X\nリリース %s\n",
                test::ReleaseTotal()),
         "機器のバージョンがファイルのバージョンと同じため、\n更新できません!\n",
         "機器の ROM の更新エラー!\n", "アクセサリが見つかりません\n"},
        // English, whatever else the environment says.
        {"C.UTF-8", test::SuccessText() + "\n",
         test::ExpectedText(UpdateResult::VersionEqual) + "\n",
         test::ExpectedText(UpdateResult::DataFailed) + "\n", "No accessory found\n"},
    };
    for (const Expected& expected : languages) {
        SCOPED_TRACE(expected.lang);
        UseLang(expected.lang);
        const test::Ran success = Run({"update"}, {{0x0095, {}}});
        EXPECT_EQ(success.code, 0);
        EXPECT_EQ(success.out, expected.success);
        const test::Ran gate = Run({"update"}, {{RELEASE, {}}});
        EXPECT_EQ(gate.code, 2);
        EXPECT_EQ(gate.err, expected.gate);
        // Unplugged during the data reports.
        const test::Ran failure = Run({"update"}, {{0x0095, {.unplugAtWrite = 10}}});
        EXPECT_EQ(failure.code, 1);
        EXPECT_EQ(failure.err, expected.failure);
        const test::Ran none = Run({"list"}, {});
        EXPECT_EQ(none.code, 3);
        EXPECT_EQ(none.err, expected.none);
    }
}

TEST_F(LanguageCliTest, VerifyNamesTheBlocksAndVersionsInTheLanguage) {
    UseLang("de_DE.UTF-8");
    const test::Ran other = Run({"verify"}, {{0x0095, {}}});
    EXPECT_EQ(other.code, 2);
    EXPECT_EQ(other.err, std::string("Die Geräteversion ist V0.95, nicht Release ") +
                             test::EXPECTED_RELEASE_TEXT + ".\nNichts zum Vergleichen\n");
    // The accessory at the release but with blocks of its own: each block's line.
    const test::Ran differs = Run({"verify"}, {{RELEASE, {}}});
    EXPECT_EQ(differs.code, 1);
    EXPECT_EQ(differs.err.rfind("Prüfungsfehler!\nBlock 0: gemeldet 0x", 0), 0u) << differs.err;
}

// The lines of a run as records: each JSON line without its time and seconds, sorted (the
// accessories of --all run at the same time).
std::vector<std::string> Records(const std::string& out) {
    std::vector<std::string> records;
    for (const std::string& line : test::Lines(out)) {
        Json json = test::ParseJsonLine(line);
        EXPECT_TRUE(json.is_object()) << line;
        json.erase("time");
        json.erase("seconds");
        records.push_back(json.dump());
    }
    std::sort(records.begin(), records.end());
    return records;
}

TEST_F(LanguageCliTest, JsonLinesAreTheSameInEveryLanguage) {
    const std::vector<std::pair<std::uint16_t, sim::Faults>> accessories = {
        {0x0095, {}}, {RELEASE, {}}, {0x0095, {.unplugAtWrite = 10}}};
    const std::vector<std::vector<std::string>> runs = {
        {"update", "--all", "--json"}, {"verify", "--all", "--json"}, {"list", "--json"}};
    std::map<std::vector<std::string>, std::vector<std::string>> english;
    for (const char* lang :
         {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(lang);
        EXPECT_EQ(UseLang(lang).empty(), std::string(lang) == "C");
        for (const std::vector<std::string>& args : runs) {
            const test::Ran run = Run(args, accessories);
            EXPECT_EQ(run.err, "");
            const std::vector<std::string> records = Records(run.out);
            if (english.count(args) == 0) {
                // In English, and a result of each kind among them.
                english[args] = records;
                EXPECT_GE(records.size(), 3u);
            } else {
                EXPECT_EQ(records, english[args]) << args[0];
            }
        }
    }
    const std::string all = ::testing::PrintToString(english[runs[0]]);
    for (const char* message : {"Update and Verify OK!", "Device version is equal to File version",
                                "Device Rom Update error!"})
        EXPECT_NE(all.find(message), std::string::npos) << message;
}

}  // namespace
}  // namespace tarnwick::cli
