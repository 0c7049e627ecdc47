// The command line's contract, run in process against simulated accessories: exit codes, output
// on and off a terminal, JSON lines, --device, --all, --wait and Ctrl+C.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "CliHarness.h"
#include "ExpectedMessages.h"
#include "Rendezvous.h"
#include "cli/Cli.h"
#include "cli/Reporter.h"
#include "control/EventWriters.h"
#include "control/Interruption.h"
#include "control/Texts.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareRelease.h"

namespace tarnwick::cli {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;
using test::Json;
using test::Lines;
using test::ParseJsonLine;
using test::Rendezvous;

// How long the tool waits for a reply. A case with a silent accessory lasts at least this long,
// while a healthy one answers well within it.
constexpr int REPLY_LIMIT_MS = 100;
// The built-in release's version, and one above it.
constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;
constexpr std::uint16_t ABOVE_RELEASE = RELEASE + 1;

using test::SuccessText;

std::string Text(UpdateResult result) {
    return test::ExpectedText(result);
}

using test::Ran;

// A new fixture is made for each test, so ids start at 0 and the first accessory added is
// sim:0000, which the expected texts rely on. Accessories is a base so that tests reach sim, Add
// and HoldsImage directly.
class CliTest : public ::testing::Test, protected test::Accessories {
  protected:
    // Runs the tool to its end on the calling thread and returns its exit code and both streams.
    // Runs within one test share the accessories and the interruption, so an interruption raised
    // in one is still there for the next.
    Ran Cli(const std::vector<std::string>& args, bool terminal = false) {
        std::ostringstream out;
        std::ostringstream err;
        CliEnvironment env =
            test::TestEnvironment(*hid, out, err, terminal, interruption,
                                  {.replyTimeoutMs = REPLY_LIMIT_MS, .accessGrace = accessGrace});
        Ran run;
        run.code = RunCli(args, env);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // Does not own the backend. A test that replaces sim must set this again before the next run,
    // or it points at a destroyed object; a test that wraps sim points it at the wrapper.
    HidBackend* hid = sim.get();
    Interruption interruption;
    // A member rather than a constant so that a test can lengthen it before calling Cli.
    std::chrono::milliseconds accessGrace = 100ms;
};

struct UpdateCase {
    const char* name;
    std::uint16_t version = 0x0095;
    Faults faults{};
    std::vector<std::string> args;
    int code = 0;
    std::string out{};  // the whole of standard output
    std::string err{};  // the start of standard error
};

TEST_F(CliTest, UpdateOfOneAccessoryEndsWithTheDialogsMessageAndItsCode) {
    // Success goes to standard output and everything else to standard error. The codes are 0 for
    // updated, 1 for a failed update, 2 for a refusal by the version gate, 3 for no usable
    // accessory and 77 for no access. In the verifying case, replies 1 and 2 belong to
    // identification, 3 to the version, 4 to the erase and 5 to the program step, so 6 is the
    // first checksum.
    const std::vector<UpdateCase> cases{
        {.name = "older", .args = {"update"}, .out = SuccessText() + "\n"},
        {.name = "same",
         .version = RELEASE,
         .args = {"update"},
         .code = 2,
         .err = Text(UpdateResult::VersionEqual) + "\n"},
        {.name = "newer",
         .version = ABOVE_RELEASE,
         .args = {"update"},
         .code = 2,
         .err = Text(UpdateResult::VersionHigher) + "\n"},
        {.name = "same, forced",
         .version = RELEASE,
         .args = {"update", "--force"},
         .out = SuccessText() + "\n"},
        {.name = "newer, forced",
         .version = ABOVE_RELEASE,
         .args = {"update", "--force"},
         .out = SuccessText() + "\n"},
        // Identification writes twice; then the version query, the erase and the first data.
        {.name = "unplugged writing",
         .faults = {.unplugAtWrite = 10},
         .args = {"update"},
         .code = 1,
         .err = Text(UpdateResult::DataFailed) + "\n"},
        // Identification is answered twice; then version, erase, program, and the checksum.
        {.name = "silent verifying",
         .faults = {.silentAtReply = 6},
         .args = {"update"},
         .code = 1,
         .err = Text(UpdateResult::ChecksumReadFailed) + "\n"},
        {.name = "silent from the start",
         .faults = {.silent = true},
         .args = {"update"},
         .code = 3,
         .err = "sim:0000: " + std::string(NOT_ZANDREL_TEXT) + "\n"},
        {.name = "refused open",
         .faults = {.refuseOpen = OpenError::AccessDenied},
         .args = {"update"},
         .code = 77,
         .err = "sim:0000: the accessory is there but cannot be opened"},
        {.name = "held elsewhere",
         .faults = {.refuseOpen = OpenError::Failed},
         .args = {"update"},
         .code = 3,
         .err = "sim:0000: the accessory could not be opened"},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from id 0, because the expected texts name sim:0000. Assigning destroys the
        // old backend, so hid is set again at once.
        sim = std::make_unique<SimulatedBackend>();
        hid = sim.get();
        const int id = Add(c.version, c.faults);
        const Ran run = Cli(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        // Only the start is compared, since a hint may follow the message. For a success the
        // expected start is empty and this checks nothing; the whole of standard output is
        // compared above.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        // The simulated accessory merely reports a version; reporting the release does not mean
        // that it holds the image. So even the case with the same version shows whether anything
        // was written.
        EXPECT_EQ(HoldsImage(id), c.code == 0);
    }
}

TEST_F(CliTest, TheUdevHintNamesTheRuleAndTheReadme) {
    Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
    // The table of update cases compares only the start of the message, so the rest of it is
    // checked here, for both commands that open accessories.
    for (const char* command : {"update", "list"}) {
        const Ran run = Cli({command});
        EXPECT_EQ(run.code, 77) << command;
        EXPECT_NE(run.err.find("70-tarnwick-updater.rules"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("/usr/share/doc/tarnwick-updater/README.md"), std::string::npos);
    }
}

TEST_F(CliTest, NoAccessoryIsCodeThreeForListAndUpdate) {
    // Devices with a foreign vendor or product id are attached throughout, so the answer must come
    // from the ids and not from an empty list. The last argument list names the path of the first
    // decoy, which does exist.
    const auto decoys = AddDecoys();
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"list"},
                                               {"list", "--json"},
                                               {"update"},
                                               {"update", "--all"},
                                               {"update", "--wait=0.1"},
                                               {"update", "--device", "sim:0000"}}) {
        const Ran run = Cli(args);
        EXPECT_EQ(run.code, 3) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        // The 18 characters are the length of the expected text; what follows it is left open.
        EXPECT_EQ(run.err.substr(0, 18), "No accessory found") << args.back();
    }
    for (const int decoy : decoys) EXPECT_EQ(sim->Opens(decoy), 0);
}

TEST_F(CliTest, UsageErrorsAreCode64) {
    // With accessories attached, the last argument list names a path that exists, so it can be
    // refused only for combining --device with --all.
    Add();
    Add();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"frob"},
             {"update", "--frob"},
             {"list", "--all"},
             {"update", "--wait=-1"},
             {"update", "--wait=soon"},
             {"update", "--device"},
             {"update", "--device", "sim:0000", "--all"},
         }) {
        const Ran run = Cli(args);
        EXPECT_EQ(run.code, 64) << ::testing::PrintToString(args) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    // Counts cannot be negative, so a sum of 0 means that neither accessory was written to in any
    // of the runs.
    EXPECT_EQ(sim->Writes(0) + sim->Writes(1), 0);
}

TEST_F(CliTest, SeveralAttachedWithoutAChoiceIsAUsageErrorThatListsThem) {
    Add();
    Add();
    const Ran run = Cli({"update"});
    EXPECT_EQ(run.code, 64);
    // The line breaks and the indent are part of the search, so each path must stand on a line of
    // its own and in order.
    EXPECT_NE(run.err.find("\n  sim:0000\n  sim:0001"), std::string::npos) << run.err;
    // The choice is refused from the listing alone, before any accessory is opened.
    EXPECT_EQ(sim->Opens(0) + sim->Opens(1), 0);
}

TEST_F(CliTest, HelpAndVersion) {
    const Ran help = Cli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("update"), std::string::npos);
    const Ran version = Cli({"--version"});
    EXPECT_EQ(version.code, 0);
    // Two versions are shown: the tool's own and that of the firmware it carries.
    EXPECT_NE(version.out.find("0.1.0"), std::string::npos);
    EXPECT_NE(version.out.find(test::EXPECTED_RELEASE_TEXT), std::string::npos);
}

TEST_F(CliTest, ListShowsEachAccessoryWithItsVersionAndNeverOpensDecoys) {
    Add(0x0095);
    // The decoys take ids 1 and 2, which is why the second accessory below is sim:0003.
    const auto decoys = AddDecoys();
    // The right ids with another identity: it is listed, but as something that is not the
    // accessory, and it does not change the exit code.
    sim->WithAccessory(Add(0x0101), [](SimulatedAccessory& a) { a.identity = 0x35; });
    const Ran run = Cli({"list"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "sim:0000\tV0.95\nsim:0003\t" + std::string(NOT_ZANDREL_TEXT) + "\n");
    for (const int decoy : decoys) EXPECT_EQ(sim->Opens(decoy), 0);

    const Ran json = Cli({"list", "--json"});
    EXPECT_EQ(json.code, 0);
    const auto lines = Lines(json.out);
    // Ends the test here if a line is missing, as the two lookups below would read past the end of
    // the vector.
    ASSERT_EQ(lines.size(), 2u);
    const Json first = ParseJsonLine(lines[0]);
    const Json second = ParseJsonLine(lines[1]);
    ASSERT_TRUE(first.is_object() && second.is_object()) << json.out;
    EXPECT_EQ(first.at("path"), "sim:0000");
    EXPECT_EQ(first.at("version"), "V0.95");
    EXPECT_EQ(first.at("identified"), true);
    EXPECT_EQ(second.at("path"), "sim:0003");
    // The accessory was added with 0x0101, yet no version is given, because it was not identified.
    EXPECT_EQ(second.at("version"), nullptr);
    EXPECT_EQ(second.at("identified"), false);
}

TEST_F(CliTest, ListEndsWithTheWorstOfWhatItFound) {
    struct Case {
        const char* name;
        std::vector<Faults> accessories;
        int code;
        std::size_t hints = 0;  // how many times the udev hint is given
    };
    const Faults silent{.silent = true};
    const Faults denied{.refuseOpen = OpenError::AccessDenied};
    const Faults held{.refuseOpen = OpenError::Failed};
    // An accessory that was opened and found to be something else still counts as a successful
    // listing. Denied access outranks all the rest, while one held elsewhere matters only when
    // nothing else could be opened.
    const Case cases[] = {
        {.name = "not the accessory only", .accessories = {silent}, .code = 0},
        {.name = "no access among others",
         .accessories = {{}, denied, silent, denied},
         .code = 77,
         .hints = 1},
        {.name = "one held elsewhere", .accessories = {held, {}}, .code = 0},
        {.name = "all held elsewhere", .accessories = {held, held}, .code = 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_unique<SimulatedBackend>();
        hid = sim.get();
        // Empty braces in a case are a healthy accessory. Add is called in the order of the list,
        // so a case's position is its id.
        for (const Faults& faults : c.accessories) Add(0x0095, faults);
        const Ran run = Cli({"list"});
        EXPECT_EQ(run.code, c.code) << run.err;
        std::size_t hints = 0;
        // Each search resumes one character after the start of the last match. Two accessories are
        // denied in the second case, and the hint must still be given once.
        for (auto at = run.err.find(NO_ACCESS_HINT); at != std::string::npos;
             at = run.err.find(NO_ACCESS_HINT, at + 1))
            ++hints;
        EXPECT_EQ(hints, c.hints) << run.err;
    }
}

TEST_F(CliTest, DeviceUpdatesThatAccessoryOnly) {
    const int first = Add();
    const int second = Add();
    const Ran run = Cli({"update", "--device", "sim:0001"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, SuccessText() + "\n");
    EXPECT_TRUE(HoldsImage(second));
    // The other accessory must not even be opened to find out that it was not the one asked for.
    EXPECT_EQ(sim->Opens(first), 0);
}

TEST_F(CliTest, AllUpdatesEveryAccessoryAtTheSameTimeWithOneResultEach) {
    for (int i = 0; i < 3; ++i) Add();
    const auto decoys = AddDecoys();
    Rendezvous rendezvous(*sim, 3);
    // The tool now reaches the accessories only through the wrapper, which passes on to sim; the
    // checks below go on reading sim directly.
    hid = &rendezvous;
    const Ran run = Cli({"update", "--all"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(rendezvous.met);
    // Built in path order: the results must come out in that order whichever update ends first.
    std::string expected;
    for (const char* path : {"sim:0000", "sim:0001", "sim:0002"})
        expected += path + std::string(": ") + SuccessText() + "\n";
    EXPECT_EQ(run.out, expected);
    for (int id = 0; id < 3; ++id) EXPECT_TRUE(HoldsImage(id)) << id;
    for (const int decoy : decoys) EXPECT_EQ(sim->Opens(decoy), 0);
}

TEST_F(CliTest, AllEndsWithTheWorstCode) {
    // The small numbers in the list stand for faulty accessories; any other value is a version to
    // report.
    struct Case {
        // 0: access denied; 1: fails mid-update; 2: never answers (not the accessory)
        std::vector<std::uint16_t> versions;
        int code;
    };
    // Worst is not the highest number: a failed update (1) outranks denied access (77), which
    // outranks a refusal by the gate (2). A device that is not the accessory is passed over beside
    // a successful update, and gives 3 only when there is nothing else.
    const std::vector<Case> cases{
        {.versions = {0x0095, RELEASE}, .code = 2},
        {.versions = {RELEASE, 0, 0x0095}, .code = 77},
        {.versions = {0, 1, RELEASE}, .code = 1},
        {.versions = {1, 0x0095}, .code = 1},
        {.versions = {0x0095, 0x0095}, .code = 0},
        {.versions = {2, 0x0095}, .code = 0},
        {.versions = {2, 2}, .code = 3},
        {.versions = {2, 0}, .code = 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.versions));
        sim = std::make_unique<SimulatedBackend>();
        hid = sim.get();
        for (const std::uint16_t version : c.versions) {
            if (version == 0)
                Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
            else if (version == 1)
                Add(0x0095, {.unplugAtWrite = 30});
            else if (version == 2)
                Add(0x0095, {.silent = true});
            else
                Add(version);
        }
        const Ran run = Cli({"update", "--all", "--json"});
        EXPECT_EQ(run.code, c.code);
        const auto lines = Lines(run.out);
        // Every attached accessory gets one result line, including those that could not be opened
        // or were not the accessory, so the count must match the list. The cast makes both sides
        // signed for the comparison.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("\"result\"") != std::string::npos;
                                }),
                  static_cast<long>(c.versions.size()));
    }
}

TEST_F(CliTest, JsonLinesGiveEveryStepAndOneResultPerAccessory) {
    Add(0x0095);
    Add(RELEASE);
    const Ran run = Cli({"update", "--all", "--json"});
    EXPECT_EQ(run.code, 2);
    // A path that is looked up for the first time starts at 0, so its first progress line must
    // carry step 1.
    std::map<std::string, long> lastStep;
    std::map<std::string, Json> results;
    for (const std::string& line : Lines(run.out)) {
        const Json object = ParseJsonLine(line);
        ASSERT_EQ(test::EventProblem(object), "") << line;
        const auto event = object.at("event").get<std::string>();
        const auto path = object.at("path").get<std::string>();
        if (event == "progress") {
            // Steps are followed per path, because lines of different accessories may alternate in
            // the output.
            EXPECT_EQ(object.at("step"), lastStep[path] + 1) << line;
            EXPECT_EQ(object.at("steps"), 25);
            lastStep[path] = object.at("step").get<long>();
        } else {
            ASSERT_EQ(event, "result");
            // Checked before the result is stored; storing first would hide a second result for
            // the same path.
            EXPECT_FALSE(results.count(path)) << line;
            results[path] = object;
        }
    }
    EXPECT_EQ(lastStep["sim:0000"], 25);
    // Asked with count, since indexing would add the path. An accessory refused by the gate never
    // starts and so gives no progress line.
    EXPECT_EQ(lastStep.count("sim:0001"), 0u);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results["sim:0000"]["ok"], true);
    EXPECT_EQ(results["sim:0000"]["code"], 0);
    EXPECT_EQ(results["sim:0000"]["message"], SuccessText());
    EXPECT_EQ(results["sim:0000"]["from"], "V0.95");
    EXPECT_EQ(results["sim:0000"]["to"], test::EXPECTED_RELEASE_TEXT);
    EXPECT_EQ(results["sim:0001"]["ok"], false);
    EXPECT_EQ(results["sim:0001"]["code"], 2);
    EXPECT_EQ(results["sim:0001"]["from"], test::EXPECTED_RELEASE_TEXT);
    EXPECT_EQ(results["sim:0001"]["to"], nullptr);
    EXPECT_EQ(results["sim:0001"]["message"], Text(UpdateResult::VersionEqual));
    // With --json the refusal is told in its result line alone, although the exit code is 2.
    EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, EachResultLineIsARecordOfWhenFromWhichVersionToWhichAndHowLong) {
    struct Case {
        const char* name;
        std::uint16_t version = 0x0095;
        Faults faults{};
        long code = 0;
        // A null pointer makes a JSON null, which is what a line holds when no version was read.
        // With access denied, both ends stay null.
        Json from = nullptr;
        Json to = nullptr;
    };
    const std::string release = test::EXPECTED_RELEASE_TEXT;
    const Case cases[] = {
        {.name = "updated", .from = "V0.95", .to = release},
        {.name = "gate", .version = RELEASE, .code = 2, .from = release},
        // Identification writes twice; then the version query, the erase and the first data.
        {.name = "failed", .faults = {.unplugAtWrite = 5}, .code = 1, .from = "V0.95"},
        {.name = "no access", .faults = {.refuseOpen = OpenError::AccessDenied}, .code = 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_unique<SimulatedBackend>();
        hid = sim.get();
        Add(c.version, c.faults);
        const auto before = std::chrono::system_clock::now();
        const Ran run = Cli({"update", "--json"});
        const auto after = std::chrono::system_clock::now();
        EXPECT_EQ(run.code, c.code);
        const auto lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        // The result is the last line of the run, after any progress lines.
        const Json result = ParseJsonLine(lines.back());
        ASSERT_EQ(test::EventProblem(result), "") << lines.back();
        ASSERT_EQ(result.at("event"), "result") << lines.back();
        EXPECT_EQ(result.at("code"), c.code);
        EXPECT_EQ(result.at("from"), c.from);
        EXPECT_EQ(result.at("to"), c.to);
        // Within the run, to the second (the line has milliseconds; the clock has more).
        const auto time = result.at("time").get<std::string>();
        // Drops the fraction and keeps the first 19 characters, as in 2026-06-16T14:05:09. Texts
        // of this shape sort in the order of their times, so they can be compared as strings.
        const auto stamp = [](std::chrono::system_clock::time_point t) {
            return IsoTime(std::chrono::floor<std::chrono::seconds>(t)).substr(0, 19);
        };
        EXPECT_GE(time.substr(0, 19), stamp(before));
        EXPECT_LE(time.substr(0, 19), stamp(after));
        // The extra 0.001 leaves room for a duration that was rounded up when written.
        EXPECT_LE(result.at("seconds").get<double>(),
                  std::chrono::duration<double>(after - before).count() + 0.001);
    }
}

TEST(CliJson, StringsEscapeWhatJsonRequires) {
    // Windows paths carry backslashes; messages carry line breaks.
    EXPECT_EQ(JsonString("\\\\?\\hid#vid_0483\n\"x\"\x01"),
              "\"\\\\\\\\?\\\\hid#vid_0483\\n\\\"x\\\"\\u0001\"");
}

TEST_F(CliTest, BarsOnATerminalAndNoEscapeCodesElsewhere) {
    Add();
    // Already at the release, so without --force the gate would refuse it and its bar would never
    // fill.
    Add(RELEASE);
    const Ran terminal = Cli({"update", "--all", "--force"}, true);
    EXPECT_EQ(terminal.code, 0);
    // This sequence moves the cursor up two lines, one for each accessory, so that the bars are
    // drawn over the old ones.
    EXPECT_NE(terminal.out.find("\x1b[2A"), std::string::npos);
    EXPECT_NE(terminal.out.find("sim:0001 [" + std::string(25, '#') + "] 25/25 done"),
              std::string::npos);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"update", "--all", "--force"}, {"update", "--all", "--force", "--json"}}) {
        // The plain run is off a terminal and the --json run is on one, so each of the two reasons
        // for drawing no bars is tested by itself.
        const Ran run = Cli(args, args.back() == "--json");  // --json draws no bars either
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    }
}

TEST_F(CliTest, WaitFindsAnAccessoryPluggedInLater) {
    const int id = Add();
    // Added first and then unplugged, so that its id is known while the tool starts with nothing
    // attached.
    sim->Unplug(id);
    std::thread plug([&] {
        std::this_thread::sleep_for(300ms);
        sim->Plug(id);
    });
    // The limit is far above the 300 ms of the other thread, so a slow machine does not end the
    // wait too early.
    const Ran run = Cli({"update", "--wait=20"});
    // Joined before the checks, since the thread uses this function's local id and the fixture's
    // backend.
    plug.join();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(HoldsImage(id));
}

TEST_F(CliTest, WaitGivesAccessAMomentAfterAPlugIn) {
    // The first open is denied, as when udev has not yet applied the rule to a new node.
    for (const bool wait : {false, true}) {
        sim = std::make_unique<SimulatedBackend>();
        const int id = Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
        test::HookedBackend hook(*sim);
        // Runs after each open, so the first is still denied and the next succeeds. Without --wait
        // the tool does not try again and ends with 77.
        hook.afterOpen = [&](const std::string&, OpenError) { sim->SetFaults(id, {}); };
        hid = &hook;
        // Long enough that a slow machine does not run out of it; a successful open ends the wait
        // sooner.
        accessGrace = 10s;
        const Ran run = Cli(wait ? std::vector<std::string>{"update", "--wait"}
                                 : std::vector<std::string>{"update"});
        EXPECT_EQ(run.code, wait ? 0 : 77) << run.err;
    }
}

TEST_F(CliTest, CtrlCEndsAWaitAtOnce) {
    // Nothing is attached and the wait has no limit, so only the interruption can end the run.
    std::thread press([&] {
        std::this_thread::sleep_for(100ms);
        interruption.Raise();
    });
    const Ran run = Cli({"update", "--wait"});
    press.join();
    // By shell convention 130 is 128 plus 2, the number of the interrupt signal.
    EXPECT_EQ(run.code, 130);
}

TEST_F(CliTest, CtrlCLetsTheUpdateUnderWayEnd) {
    const int id = Add();
    // A millisecond for each report slows the update enough for the other thread to interrupt it
    // midway.
    sim->SetPacing(id, {.perReport = 1ms});
    // Lets the other thread stop if the run ends before 60 writes; without it the join below would
    // hang. Both threads use it, hence the atomic.
    std::atomic<bool> done{false};
    std::thread press([&] {
        while (sim->Writes(id) < 60 && !done) std::this_thread::sleep_for(1ms);
        interruption.Raise();
    });
    const Ran run = Cli({"update", "--wait"});
    // Must be set before the join, as the other thread may still be waiting for it.
    done = true;
    press.join();
    // An update that completes keeps its own code, 0, and not the 130 of an interrupted wait:
    // stopping midway would leave the accessory with part of the image.
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, SuccessText() + "\n");
    EXPECT_NE(run.err.find("runs to its end"), std::string::npos);
    EXPECT_TRUE(HoldsImage(id));
}

}  // namespace
}  // namespace tarnwick::cli
