// `tarnwick-updater-cli verify` and `watch --verify` against simulated accessories: the exit codes
// and messages as a table of cases, --all over a mix, the JSON lines, and never a write.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CliHarness.h"
#include "ExpectedMessages.h"
#include "cli/Cli.h"
#include "control/Interruption.h"
#include "control/Texts.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick::cli {
namespace {

using sim::Faults;
using sim::SimulatedAccessory;
using test::Ran;

// Runs the command line in process against simulated accessories and compares exit code, standard
// output, standard error and the reports the accessories received with what a verify should give.
// The VerifyTest fixture owns the backend: a test fills it, sets added to the number of
// accessories to inspect, calls Cli, then checks the Ran it returns and AnyWrite. JSON output goes
// through ReadJsonRun, which sorts progress steps from results and splits "blocks" off each line.
// Tests that need several setups replace the backend between runs, so ids and paths start again at
// sim:0000.
constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;
// Identification's two exchanges, then the verify's version query: block b's checksum query is
// exchange 4 + b.
constexpr int FIRST_BLOCK_QUERY = 4;

// A result line of the tool, read back: its fields but "blocks", and "blocks" apart (the indexes
// of the differing blocks; none when it is null). The one place where these tests read JSON.
struct ResultLine {
    test::Json fields;
    // Empty both when the key is absent and when it is null; hasBlocks tells the two apart. A list
    // with no elements is a third case: everything was compared and nothing differed.
    std::optional<std::vector<long>> blocks;
    bool hasBlocks = false;
};

// Gives nullopt for a line that does not parse and for "blocks" that is neither null nor an array.
// Progress and summary lines pass through here too, and simply come back with hasBlocks false if
// they lack the key.
std::optional<ResultLine> ReadResultLine(const std::string& line) {
    ResultLine result;
    result.fields = test::ParseJsonLine(line);
    if (result.fields.is_null()) return std::nullopt;
    if (const auto blocks = result.fields.find("blocks"); blocks != result.fields.end()) {
        result.hasBlocks = true;
        if (!blocks->is_null()) {
            if (!blocks->is_array()) return std::nullopt;
            result.blocks = blocks->get<std::vector<long>>();
        }
        // Removed by key whether it was null or a list, so that the later check of the fields sees
        // the line without it. The iterator found above is invalid from here on.
        result.fields.erase("blocks");
    }
    return result;
}

// Every line of a --json run: the progress lines' steps, and the results.
struct JsonRun {
    std::vector<long> steps;  // "steps" of each progress line
    std::vector<ResultLine> results;
};

// Reports an unreadable line or an unknown event as a test failure and carries on with the next
// line. A summary is stored among the results, so a watch over two accessories gives three
// entries, the summary last.
JsonRun ReadJsonRun(const std::string& out) {
    JsonRun run;
    for (const std::string& line : test::Lines(out)) {
        const auto read = ReadResultLine(line);
        EXPECT_TRUE(read) << line;
        if (!read) continue;
        const auto& event = read->fields.at("event").get<std::string>();
        if (event == "progress")
            run.steps.push_back(read->fields.at("steps").get<long>());
        else if (event == "result" || event == "summary")
            run.results.push_back(*read);
        else
            ADD_FAILURE() << line;
    }
    return run;
}

class VerifyTest : public ::testing::Test, protected test::Accessories {
  protected:
    // An accessory whose flash holds the built-in release; wrongBlock, when given, reports its
    // checksum plus one.
    int AddHoldingRelease(Faults faults = {}, std::optional<std::uint32_t> wrongBlock = {}) {
        // Starts as an older accessory and is then loaded with the release's image and version, so
        // a verify gets past the version check and on to the checksums.
        SimulatedAccessory accessory(0x0095);
        accessory.Load(g_FirmwareImage, RELEASE);
        // Only the reported checksum moves; the loaded image stays the release's. Differs builds
        // its expected text from the same offset of 1, so the two must change together.
        if (wrongBlock) accessory.checksumOffsets[*wrongBlock] = 1;
        const int id = sim->Add(accessory);
        sim->SetFaults(id, faults);
        return id;
    }

    // Runs the tool once against the current sim and returns only after it has ended, so both
    // streams are complete when they are read. The fixture's interruption is passed in but not
    // raised by these tests.
    Ran Cli(const std::vector<std::string>& args, bool terminal = false) {
        std::ostringstream out;
        std::ostringstream err;
        CliEnvironment env = test::TestEnvironment(*sim, out, err, terminal, interruption, {});
        Ran run;
        run.code = RunCli(args, env);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // Whether any accessory was ever sent an erase, a program command or a data report (the
    // watch's probes, pings, write nothing).
    bool AnyWrite() {
        // Looks at ids 0 to added - 1 only. With added left at 0 the loop sees no accessory and
        // the answer is false, so a test sets added before it relies on this.
        for (int id = 0; id < added; ++id) {
            for (const Report& report : sim->Received(id)) {
                // The command is read from the second byte on, so a report needs at least one
                // byte. A report that does not read as a command counts as data, and therefore as
                // a write.
                const auto command = ReadCommand(std::span(report).subspan(1));
                if (!command || command->code == CMD_ERASE_BLOCK ||
                    command->code == CMD_PROGRAM_BLOCK)
                    return true;
            }
        }
        return false;
    }

    Interruption interruption;
    // One past the highest id that AnyWrite inspects; it has to follow what the test added to sim.
    int added = 0;
};

// The triple is the block, the checksum the accessory reports and the one the release expects. For
// block 5 that is g_BlockChecksums[5] + 1 against g_BlockChecksums[5].
std::string Differs(std::uint32_t block) {
    return test::ExpectedDifferenceText(
        {{block, g_BlockChecksums[block] + 1, g_BlockChecksums[block]}});
}

TEST_F(VerifyTest, OneAccessoryEndsWithItsMessageAndItsCode) {
    enum class Kind { Release, WrongBlock5, Older, OtherIdentity, None };
    struct Case {
        const char* name;
        Kind kind = Kind::Release;
        Faults faults{};
        std::vector<std::string> args{"verify"};
        int code = 0;
        std::string out{};  // the whole of standard output
        std::string err{};  // the start of standard error
    };
    // The defaults describe a plain verify of a matching accessory that ends with 0, so a case
    // names only what deviates. FIRST_BLOCK_QUERY + 9 is exchange 13, the query for block 9, so
    // the check breaks off with blocks already compared; FIRST_BLOCK_QUERY - 1 is exchange 3, the
    // version query.
    const std::vector<Case> cases{
        {.name = "every block matches", .out = test::ExpectedText(UpdateResult::Verified) + "\n"},
        {.name = "at its path",
         .args = {"verify", "--device", "sim:0000"},
         .out = test::ExpectedText(UpdateResult::Verified) + "\n"},
        {.name = "a block differs", .kind = Kind::WrongBlock5, .code = 1, .err = Differs(5) + "\n"},
        {.name = "another version",
         .kind = Kind::Older,
         .code = 2,
         .err = test::ExpectedOtherVersionText("V0.95") + "\n"},
        {.name = "unplugged mid-check",
         .faults = {.unplugAtWrite = FIRST_BLOCK_QUERY + 9},
         .code = 1,
         .err = test::ExpectedText(UpdateResult::ChecksumReadFailed) + "\n"},
        {.name = "silent mid-check",
         .faults = {.silentAtReply = FIRST_BLOCK_QUERY + 9},
         .code = 1,
         .err = test::ExpectedText(UpdateResult::ChecksumReadFailed) + "\n"},
        {.name = "silent at the version query",
         .faults = {.silentAtReply = FIRST_BLOCK_QUERY - 1},
         .code = 1,
         .err = test::ExpectedText(UpdateResult::VersionReadFailed) + "\n"},
        {.name = "no accessory", .kind = Kind::None, .code = 3, .err = "No accessory found\n"},
        {.name = "not the accessory",
         .kind = Kind::OtherIdentity,
         .code = 3,
         .err = "sim:0000: " + std::string(NOT_ZANDREL_TEXT) + "\n"},
        {.name = "no access",
         .faults = {.refuseOpen = OpenError::AccessDenied},
         .code = 77,
         .err = "sim:0000: the accessory is there but cannot be opened"},
        {.name = "--force is update's", .args = {"verify", "--force"}, .code = 64, .err = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each case restarts the ids at 0, which the expected texts with
        // sim:0000 depend on.
        sim = std::make_unique<sim::SimulatedBackend>();
        switch (c.kind) {
            case Kind::Release:
                AddHoldingRelease(c.faults);
                break;
            case Kind::WrongBlock5:
                AddHoldingRelease(c.faults, 5);
                break;
            case Kind::Older:
                Add(0x0095, c.faults);
                break;
            case Kind::OtherIdentity:
                // The version is the release's, so that the identity alone is what turns this
                // accessory away.
                sim->Add(SimulatedAccessory(RELEASE, 0x35));
                break;
            case Kind::None:
                break;
        }
        const auto decoys = AddDecoys();  // never opened, never written
        // The decoys are added last, so the id after the last of them covers the case's accessory
        // and the decoys alike, also when the case has no accessory.
        added = decoys.back() + 1;
        const Ran run = Cli(c.args);
        EXPECT_EQ(run.code, c.code);
        // Compared whole: a case that leaves out empty also requires that nothing was printed to
        // standard output.
        EXPECT_EQ(run.out, c.out);
        // Only the start is compared, which lets long messages be given by their opening words; an
        // empty err leaves standard error unchecked.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_FALSE(AnyWrite());
        for (const int decoy : decoys) EXPECT_EQ(sim->Opens(decoy), 0) << "a decoy was opened";
    }
}

// The worst result is not the highest number: a difference (1) outranks another version (2), which
// outranks a match (0). So kinds 2, 1, 0 end with 1, while 0, 2 end with 2.
TEST_F(VerifyTest, AllTakesTheWorstAndNamesEachAccessory) {
    struct Case {
        const char* name;
        std::vector<int> kinds;  // 0: matches, 1: block 9 differs, 2: another version
        int code;
    };
    const Case cases[] = {
        {"all match", {0, 0}, 0},
        {"a match and another version", {0, 2}, 2},
        {"a difference beats another version", {2, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_unique<sim::SimulatedBackend>();
        for (const int kind : c.kinds) {
            if (kind == 2)
                Add(0x0095);
            else
                AddHoldingRelease({}, kind == 1 ? std::optional<std::uint32_t>(9) : std::nullopt);
        }
        // There are no decoys here, so the ids are exactly the indexes into kinds, which is also
        // how the paths are derived below.
        added = static_cast<int>(c.kinds.size());
        const Ran run = Cli({"verify", "--all"});
        EXPECT_EQ(run.code, c.code);
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            const std::string path = PathOf(static_cast<int>(i));
            const std::string line = c.kinds[i] == 0   ? test::ExpectedText(UpdateResult::Verified)
                                     : c.kinds[i] == 1 ? Differs(9)
                                                       : test::ExpectedOtherVersionText("V0.95");
            // Matches go to standard output and the other outcomes to standard error. With --all
            // the path is put before the message, unlike in the runs of a single accessory above.
            const std::string& stream = c.kinds[i] == 0 ? run.out : run.err;
            EXPECT_NE(stream.find(path + ": " + line + "\n"), std::string::npos) << stream;
        }
        EXPECT_FALSE(AnyWrite());
    }
}

TEST_F(VerifyTest, JsonGivesProgressThenAResultWithTheDifferingBlocks) {
    AddHoldingRelease({}, 5);
    Add(0x0095);
    AddHoldingRelease();
    added = 3;
    const Ran run = Cli({"verify", "--all", "--json"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    const JsonRun json = ReadJsonRun(run.out);
    // 23 steps of 23 for each of the two accessories at the release's version.
    EXPECT_EQ(json.steps, std::vector<long>(2 * 23, 23));
    ASSERT_EQ(json.results.size(), 3u);
    // Keyed by path so that the checks do not depend on the order in which the accessories finish.
    std::map<std::string, ResultLine> byPath;
    for (const ResultLine& result : json.results) {
        EXPECT_TRUE(result.hasBlocks);
        EXPECT_EQ(test::EventProblem(result.fields), "");
        // A verify installs nothing, so there is no version to go to.
        EXPECT_TRUE(result.fields.at("to").is_null());
        byPath[result.fields.at("path").get<std::string>()] = result;
    }
    const ResultLine& differs = byPath.at(PathOf(0));
    EXPECT_EQ(differs.fields.at("ok"), false);
    EXPECT_EQ(differs.fields.at("code"), 1L);
    EXPECT_EQ(differs.fields.at("message"), Differs(5));
    EXPECT_EQ(differs.fields.at("from"), test::EXPECTED_RELEASE_TEXT);
    // Compares optionals, so a null or absent list fails here just as a wrong index does.
    EXPECT_EQ(differs.blocks, std::optional<std::vector<long>>(std::vector<long>{5}));

    const ResultLine& older = byPath.at(PathOf(1));
    EXPECT_EQ(older.fields.at("code"), 2L);
    EXPECT_EQ(older.fields.at("from"), "V0.95");
    EXPECT_EQ(older.blocks, std::nullopt) << "nothing was compared";

    const ResultLine& matches = byPath.at(PathOf(2));
    EXPECT_EQ(matches.fields.at("ok"), true);
    EXPECT_EQ(matches.fields.at("code"), 0L);
    // An empty list, not null: the blocks were compared and none differed, whereas the older
    // accessory above was not compared at all.
    EXPECT_EQ(matches.blocks, std::optional<std::vector<long>>(std::vector<long>{}));
    EXPECT_FALSE(AnyWrite());
}

// The bar is 25 characters wide although a verify has 23 steps, so a full bar does not show the
// step count. The second accessory differs at block 12 and still reaches 23/23: a difference does
// not end the check early.
TEST_F(VerifyTest, OnATerminalEachAccessoryHasABarOfTwentyThreeSteps) {
    AddHoldingRelease();
    AddHoldingRelease({}, 12);
    added = 2;
    const Ran run = Cli({"verify", "--all"}, true);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("sim:0000 [" + std::string(25, '#') + "] 23/23 done"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("sim:0001 [" + std::string(25, '#') + "] 23/23 differs"),
              std::string::npos)
        << run.out;
}

// The key must be absent, not null. An update also counts 25 steps where a verify counts 23.
TEST_F(VerifyTest, UpdatesResultLinesHaveNoBlocks) {
    Add(0x0095);
    added = 1;
    const Ran run = Cli({"update", "--json"});
    const JsonRun json = ReadJsonRun(run.out);
    ASSERT_EQ(json.results.size(), 1u);
    EXPECT_FALSE(json.results[0].hasBlocks);
    EXPECT_EQ(json.steps, std::vector<long>(25, 25));
}

// The first run includes a differing accessory and ends with 1. The second leaves it out, so one
// match and one other version give 0, although a plain verify of that other version ends with 2.
TEST_F(VerifyTest, TheStationVerifiesEachAccessoryOnceAndCountsTheVerifysResults) {
    AddHoldingRelease();
    AddHoldingRelease({}, 3);
    Add(0x0095);
    added = 3;
    const Ran text = Cli({"watch", "--verify", "--count", "3"});
    EXPECT_EQ(text.code, 1);
    EXPECT_NE(text.out.find(PathOf(0) + "\tverified\t"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(PathOf(1) + "\tdiffers\tVerify error! Block 3: "), std::string::npos);
    EXPECT_NE(text.out.find(PathOf(2) + "\tother version\t"), std::string::npos);
    EXPECT_EQ(test::Lines(text.out).back(), "1 verified, 1 other version, 1 failed");

    // The first backend's accessories were already handled; a new one gives the second run its own
    // ids from 0.
    sim = std::make_unique<sim::SimulatedBackend>();
    AddHoldingRelease();
    Add(0x0095);
    added = 2;
    const Ran json = Cli({"watch", "--verify", "--json", "--count", "2"});
    EXPECT_EQ(json.code, 0) << "another version is no failure";
    const JsonRun read = ReadJsonRun(json.out);
    // Two results and the summary, which ReadJsonRun keeps in the same list; back() below relies
    // on it coming last.
    ASSERT_EQ(read.results.size(), 3u);
    const test::Json& summary = read.results.back().fields;
    EXPECT_EQ(summary.at("event"), "summary");
    EXPECT_EQ(summary.at("verified"), 1L);
    EXPECT_EQ(summary.at("other"), 1L);
    EXPECT_EQ(summary.at("failed"), 0L);
    EXPECT_FALSE(AnyWrite());
}

// The combination is refused as a usage error, and the accessory that is plugged in gets no write.
TEST_F(VerifyTest, ForceAndVerifyDoNotGoTogetherInTheWatch) {
    AddHoldingRelease();
    added = 1;
    EXPECT_EQ(Cli({"watch", "--verify", "--force", "--count", "1"}).code, 64);
    EXPECT_FALSE(AnyWrite());
}

}  // namespace
}  // namespace tarnwick::cli
