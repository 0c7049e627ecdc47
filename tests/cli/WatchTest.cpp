// The production station, `watch`, run in process while simulated accessories are plugged in and
// out over time: each accessory handled once per plug-in, several at once, replugs, failures that
// do not stop it, Ctrl+C, decoys, access that comes late, the summary and what it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "CliHarness.h"
#include "ExpectedMessages.h"
#include "Rendezvous.h"
#include "cli/Cli.h"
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

// The built-in release's version, whichever the build was given.
constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;

using Clock = std::chrono::steady_clock;

// Text that the watch's threads write while the test reads it.
class SharedText final : public std::streambuf {
  public:
    // Returns a copy made under the lock, so the caller can search it while the watch goes on
    // writing.
    std::string Text() const {
        std::lock_guard lock(m_Mutex);
        return m_Text;
    }

  protected:
    // No put area is set up, so single characters put on the stream arrive here instead of in an
    // unlocked buffer. End of file appends nothing and returns a value that still means success.
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        std::lock_guard lock(m_Mutex);
        m_Text += static_cast<char>(c);
        return c;
    }
    // The lock covers one call: its characters stay together, but a line written in several calls
    // can be read half done.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(m_Mutex);
        m_Text.append(text, static_cast<std::size_t>(count));
        return count;
    }

  private:
    mutable std::mutex m_Mutex;
    std::string m_Text;
};

using test::Ran;

// The results and the summary of a --json run, every line checked on the way.
struct JsonRun {
    std::vector<Json> results;
    std::vector<Json> summaries;
    // False for empty output as well, since there is then no last line.
    bool summaryLast = false;
};

// A line with a problem is reported and left out, so the fields read afterwards come from checked
// lines. Progress lines are checked too but not kept.
JsonRun ReadJson(const std::string& out) {
    JsonRun run;
    const auto lines = Lines(out);
    for (const std::string& line : lines) {
        const Json object = ParseJsonLine(line);
        const std::string problem = test::EventProblem(object);
        EXPECT_EQ(problem, "") << line;
        if (!problem.empty()) continue;
        const auto event = object.at("event").get<std::string>();
        if (event == "result")
            run.results.push_back(object);
        else if (event == "summary")
            run.summaries.push_back(object);
    }
    run.summaryLast = !lines.empty() && lines.back().find("\"summary\"") != std::string::npos;
    return run;
}

// The watch over its own simulated accessories, run on a thread of its own while the test plugs
// them in and out.
class WatchUnderTest : public test::Accessories {
  public:
    // Has to be spelled out, because declaring the copy constructor below removes the implicit
    // default one.
    WatchUnderTest() = default;
    // The watch's thread holds this object's address and hook refers to its sim, so the object
    // must stay where it is. Deleting the copies also rules out moves.
    WatchUnderTest(const WatchUnderTest&) = delete;
    WatchUnderTest& operator=(const WatchUnderTest&) = delete;
    // Covers a test that returns early from an ASSERT: destroying a thread that is still joinable
    // would terminate the process. Raising the interruption first lets the watch end, so the join
    // returns. After Finish there is nothing left to do.
    ~WatchUnderTest() {
        if (m_Thread.joinable()) {
            interruption.Raise();
            m_Thread.join();
        }
    }

    // Starts the watch on a thread of its own, as the tool would run it.
    void Start(const std::vector<std::string>& args, bool terminal = false) {
        // The arguments are captured by value because the caller's list may be gone before the
        // thread reads it. The backend, interval and grace are read on the new thread, so a test
        // sets them before Start.
        m_Thread = std::thread([this, args, terminal] {
            std::ostream out(&m_Out);
            std::ostream err(&m_Err);
            CliEnvironment env = test::TestEnvironment(
                *backend, out, err, terminal, interruption,
                {.searchInterval = searchInterval, .accessGrace = accessGrace});
            m_Code = RunCli(args, env);
        });
    }

    // Waits for the watch to end by itself (or after Ctrl+C), and returns what it did.
    Ran Finish() {
        // The join comes first: after it m_Code can be read without a lock and both texts are
        // final. Call it once, after Start, since joining a thread that is not joinable throws.
        m_Thread.join();
        return {m_Code, m_Out.Text(), m_Err.Text()};
    }

    // Waits until condition holds; far more than any machine needs, so that only a fault runs
    // out of it.
    bool Eventually(const std::function<bool()>& condition) {
        const auto end = Clock::now() + 20s;
        // The condition is tested before the deadline, so one that already holds returns without
        // sleeping. It runs on the test's thread while the watch is working, so whatever it reads
        // must allow for that.
        while (!condition()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Counts JSON results of any outcome, but of the plain text lines only those of updated
    // accessories. The tests that wait for results therefore run with --json.
    int ResultsSoFar() {
        const std::string out = m_Out.Text();
        int count = 0;
        for (const std::string& line : Lines(out))
            count += line.find("\"event\":\"result\"") != std::string::npos ||
                     line.find("\tupdated\t") != std::string::npos;
        return count;
    }
    // The count runs from the start of the watch: waiting for 2 after having waited for 1 means
    // one more result.
    bool WaitForResults(int count) {
        return Eventually([&] { return ResultsSoFar() >= count; });
    }
    // Counts from the moment of the call, unlike WaitForResults: with 7 listings so far and a
    // count of 5 it waits for the twelfth. It reads hook, so the watch must be running over hook.
    bool WaitForSearches(int count) {
        const int from = hook.Listings();
        return Eventually([&] { return hook.Listings() >= from + count; });
    }

    // Hides the inherited pointer of the same name and refers to the backend it held at
    // construction. It stands before hook and backend because members are initialized in this
    // order and those two build on it.
    SimulatedBackend& sim = *test::Accessories::sim;
    test::HookedBackend hook{sim};
    // What the watch really talks to. A test can point it at another backend before Start.
    HidBackend* backend = &hook;
    Interruption interruption;
    // Short enough for many searches within a test; the tests about Ctrl+C raise this or the grace
    // to show that a long wait is cut short.
    std::chrono::milliseconds searchInterval = 10ms;
    std::chrono::milliseconds accessGrace = 100ms;

  private:
    // Joined in the destructor's body, that is, before the texts and the code that the thread
    // writes are destroyed.
    std::thread m_Thread;
    SharedText m_Out;
    SharedText m_Err;
    // Stays -1 until RunCli has returned, which no test expects as an exit code.
    int m_Code = -1;
};

// An accessory of a case; the decoys come after them.
struct Plugged {
    std::uint16_t version = 0x0095;
    Faults faults{};
    bool atStart = true;  // plugged in when the watch starts; else Plug does it
    std::uint16_t versionAfterUpdate = RELEASE;  // what it reports once written
    std::uint8_t identity = DEVICE_IDENTITY;
};

// What the test does while the watch runs, one step after the other.
struct Step {
    enum class Do {
        Plug,         // plugs accessory n in
        Unplug,       // pulls accessory n out
        Replug,       // pulls accessory n out and plugs it in again between two searches
        WaitResults,  // until n results are out
        WaitSearches  // until n more searches have run
    };
    Do what;
    // An accessory's id for Plug, Unplug and Replug; for WaitResults a total since the start, for
    // WaitSearches a number of further searches.
    int n;
};

// One run of the watch: what is plugged in, what happens meanwhile, and the results, summary
// counts and exit code it must end with.
struct PlugCase {
    const char* name;
    std::vector<std::string> args;  // watch --json ... ; without --count, Ctrl+C ends it
    std::vector<Plugged> accessories;
    std::vector<Step> steps{};
    std::vector<std::pair<int, int>> results;  // accessory and its code, in any order
    long updated = 0, current = 0, failed = 0;
    int code = 0;
    std::vector<int> neverOpened{};
};

// Each row is played against its own watch. Results are compared as a complete list, so an
// accessory handled twice fails as surely as one missed; the searches waited for after the last
// result give a surplus one time to show up.
TEST(Watch, HandlesEachAccessoryOncePerPlugIn) {
    using D = Step::Do;
    const Faults denied{.refuseOpen = OpenError::AccessDenied};
    // After a replug the accessory already holds the release, so its results are 0 and then 2,
    // counted as one updated and one current. Code 2 leaves the exit code at 0. In the row of
    // failures, codes 1, 3, 77 and 3 make four failed and an exit code of 1, while the accessory
    // plugged in afterwards is still updated.
    const std::vector<PlugCase> cases{
        {.name = "one after another",
         .args = {"watch", "--json"},
         .accessories = {{}, {.atStart = false}},
         .steps = {{D::WaitResults, 1}, {D::Plug, 1}, {D::WaitResults, 2}, {D::WaitSearches, 5}},
         .results = {{0, 0}, {1, 0}},
         .updated = 2},
        {.name = "several at once",
         .args = {"watch", "--json"},
         .accessories = {{}, {}, {}},
         .steps = {{D::WaitResults, 3}, {D::WaitSearches, 5}},
         .results = {{0, 0}, {1, 0}, {2, 0}},
         .updated = 3},
        {.name = "left plugged in, never again, whatever its version reads",
         .args = {"watch", "--json"},
         .accessories = {{.versionAfterUpdate = 0x0095}},
         .steps = {{D::WaitResults, 1}, {D::WaitSearches, 20}},
         .results = {{0, 0}},
         .updated = 1},
        {.name = "unplugged and plugged in again",
         .args = {"watch", "--json"},
         .accessories = {{}},
         .steps = {{D::WaitResults, 1},
                   {D::Unplug, 0},
                   {D::WaitSearches, 2},
                   {D::Plug, 0},
                   {D::WaitResults, 2},
                   {D::WaitSearches, 5}},
         .results = {{0, 0}, {0, 2}},
         .updated = 1,
         .current = 1},
        {.name = "replugged between two searches, at the same path",
         .args = {"watch", "--json"},
         .accessories = {{}},
         .steps = {{D::WaitResults, 1},
                   {D::WaitSearches, 3},
                   {D::Replug, 0},
                   {D::WaitResults, 2},
                   {D::WaitSearches, 5}},
         .results = {{0, 0}, {0, 2}},
         .updated = 1,
         .current = 1},
        {.name = "failures do not stop the station",
         .args = {"watch", "--json"},
         .accessories = {{.faults = {.unplugAtWrite = 30}},
                         {.faults = {.silent = true}},
                         {.faults = denied},
                         {.identity = 0x35},
                         {.atStart = false}},
         .steps = {{D::WaitResults, 4}, {D::Plug, 4}, {D::WaitResults, 5}},
         .results = {{0, 1}, {1, 3}, {2, 77}, {3, 3}, {4, 0}},
         .updated = 1,
         .failed = 4,
         .code = 1},
        {.name = "the version gate",
         .args = {"watch", "--json", "--count", "3"},
         .accessories = {{.version = RELEASE}, {.version = RELEASE + 1}, {}},
         .results = {{0, 2}, {1, 2}, {2, 0}},
         .updated = 1,
         .current = 2},
        {.name = "the version gate, forced",
         .args = {"watch", "--force", "--json", "--count", "3"},
         .accessories = {{.version = RELEASE}, {.version = RELEASE + 1}, {}},
         .results = {{0, 0}, {1, 0}, {2, 0}},
         .updated = 3},
        {.name = "--count ends it, the accessory beyond never opened",
         .args = {"watch", "--json", "--count", "2"},
         .accessories = {{}, {}, {}},
         .results = {{0, 0}, {1, 0}},
         .updated = 2,
         .neverOpened = {2}},
    };
    for (const PlugCase& c : cases) {
        SCOPED_TRACE(c.name);
        WatchUnderTest f;
        for (const Plugged& p : c.accessories) {
            // Ids follow the order of the row, which is why steps and results can name accessories
            // by their index.
            const int id = f.Add(p.version, p.faults);
            f.sim.WithAccessory(id, [&](SimulatedAccessory& a) {
                a.versionAfterUpdate = p.versionAfterUpdate;
                a.identity = p.identity;
            });
            // Pulled out before the watch starts, so that its first search cannot find it.
            if (!p.atStart) f.sim.Unplug(id);
        }
        const auto decoys = f.AddDecoys();
        f.Start(c.args);
        for (const Step& step : c.steps) {
            switch (step.what) {
                case D::Plug:
                    f.sim.Plug(step.n);
                    break;
                case D::Unplug:
                    f.sim.Unplug(step.n);
                    break;
                case D::Replug: {
                    const int id = step.n;
                    // Both actions run just before one listing, so no search sees the accessory
                    // missing: the path is there before and after. The id is captured by value, as
                    // the step runs later on the watch's side.
                    f.hook.BeforeNextListing([&f, id] {
                        f.sim.Unplug(id);
                        f.sim.Plug(id);
                    });
                    // The next step must not begin until the replug has taken place, or a wait for
                    // searches could count ones from before it.
                    EXPECT_TRUE(f.Eventually([&] { return !f.hook.StepPending(); }));
                    break;
                }
                case D::WaitResults:
                    EXPECT_TRUE(f.WaitForResults(step.n)) << "waiting for " << step.n;
                    break;
                case D::WaitSearches:
                    EXPECT_TRUE(f.WaitForSearches(step.n));
                    break;
            }
        }
        // Without --count the watch would run on, so it is interrupted once the steps are done.
        // With --count it gets no interruption and has to end by itself.
        if (std::find(c.args.begin(), c.args.end(), "--count") == c.args.end())
            f.interruption.Raise();
        const Ran run = f.Finish();
        EXPECT_EQ(run.code, c.code) << run.err;

        const JsonRun json = ReadJson(run.out);
        std::vector<std::pair<int, int>> results;
        for (const Json& result : json.results) {
            const auto path = result.at("path").get<std::string>();
            const int code = result.at("code").get<int>();
            // The id is what follows "sim:": "sim:0003" gives "0003" and so 3.
            results.emplace_back(std::stoi(path.substr(4)), code);
            // Only code 0 is ok; an accessory that is already current has code 2 and is not.
            EXPECT_EQ(result.at("ok"), code == 0);
        }
        auto expected = c.results;
        // Accessories worked on at once finish in any order. Pairs sort by id and then by code, so
        // the two results of a replugged accessory line up as well.
        std::sort(results.begin(), results.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(results, expected) << run.out;
        // Must hold before element 0 is read below. As an ASSERT it leaves the whole test, so the
        // remaining rows are not run.
        ASSERT_EQ(json.summaries.size(), 1u) << run.out;
        EXPECT_TRUE(json.summaryLast);
        EXPECT_EQ(json.summaries[0].at("updated"), c.updated);
        EXPECT_EQ(json.summaries[0].at("current"), c.current);
        EXPECT_EQ(json.summaries[0].at("failed"), c.failed);

        for (const auto& [id, code] : c.results) {
            if (code == 0) {
                EXPECT_TRUE(f.HoldsImage(id)) << id;
            }
        }
        for (const int id : c.neverOpened) EXPECT_EQ(f.sim.Opens(id), 0) << id;
        for (const int decoy : decoys) EXPECT_EQ(f.sim.Opens(decoy), 0);
    }
}

TEST(Watch, AccessoriesPluggedInTogetherAreUpdatedAtTheSameTime) {
    WatchUnderTest w;
    for (int i = 0; i < 3; ++i) w.Add();
    // Stands in for hook directly over sim, so hook counts nothing in this test. It is declared
    // after w and so destroyed before it; Finish has ended the watch by then.
    test::Rendezvous rendezvous(w.sim, 3);
    w.backend = &rendezvous;
    w.Start({"watch", "--count", "3"});
    const Ran run = w.Finish();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(rendezvous.met);
    for (int id = 0; id < 3; ++id) EXPECT_TRUE(w.HoldsImage(id)) << id;
}

TEST(Watch, CtrlCLetsTheUpdatesUnderWayEndThenGivesTheSummary) {
    WatchUnderTest w;
    const int first = w.Add();
    const int later = w.Add();
    w.sim.Unplug(later);
    // Slows each report so that the update is still under way when 60 writes have been seen and
    // the interruption is raised.
    w.sim.SetPacing(first, {.perReport = 1ms});
    w.Start({"watch", "--json"});
    EXPECT_TRUE(w.Eventually([&] { return w.sim.Writes(first) >= 60; }));
    // Raised before the second accessory is plugged in; the other way round the watch could
    // rightly take it up.
    w.interruption.Raise();
    // Plugged in after Ctrl+C: the watch takes up nothing more.
    w.sim.Plug(later);
    const Ran run = w.Finish();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(w.HoldsImage(first));
    EXPECT_EQ(w.sim.Opens(later), 0);
    const JsonRun json = ReadJson(run.out);
    ASSERT_EQ(json.results.size(), 1u);
    EXPECT_EQ(json.results[0].at("message"), test::SuccessText());
    ASSERT_EQ(json.summaries.size(), 1u);
    EXPECT_TRUE(json.summaryLast);
    EXPECT_EQ(json.summaries[0].at("updated"), 1);
    EXPECT_NE(run.err.find("finished first"), std::string::npos) << run.err;
}

TEST(Watch, CtrlCEndsTheWaitForTheNextSearchAtOnce) {
    WatchUnderTest w;
    // Set before Start. The limit of 30 s below is half of this, so a watch that sat out its
    // interval would miss it, while a slow machine has ample room.
    w.searchInterval = 60s;
    w.Start({"watch"});
    EXPECT_TRUE(w.Eventually([&] { return w.hook.Listings() >= 1; }));
    const auto pressed = Clock::now();
    w.interruption.Raise();
    const Ran run = w.Finish();
    EXPECT_LT(Clock::now() - pressed, 30s);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "0 updated, 0 already current, 0 failed\n");
}

TEST(Watch, ADeniedOpenIsTriedAgainForAWhileAfterThePlugIn) {
    // Denied at first, as when udev has not yet applied the rule to a new node.
    WatchUnderTest w;
    const int id = w.Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
    int refused = 0;
    // Called with the outcome of each open. The second refusal lifts the fault, so a further try
    // succeeds; a watch that gave up sooner would end with a failure.
    w.hook.afterOpen = [&](const std::string&, OpenError error) {
        if (error == OpenError::AccessDenied && ++refused == 2) w.sim.SetFaults(id, {});
    };
    // Replaces the short default so that the grace does not run out before the second refusal.
    w.accessGrace = 20s;
    w.Start({"watch", "--count", "1"});
    const Ran run = w.Finish();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(w.HoldsImage(id));
}

TEST(Watch, CtrlCEndsTheTriesOfADeniedOpenAtOnce) {
    WatchUnderTest w;
    const int id = w.Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
    // Atomic because the watch's side counts up while the test's thread polls it.
    std::atomic<int> refused{0};
    w.hook.afterOpen = [&](const std::string&, OpenError error) {
        if (error == OpenError::AccessDenied) ++refused;
    };
    w.accessGrace = 60s;
    w.Start({"watch", "--json"});
    // Two refusals show that the watch is already trying again, so the interruption falls within
    // the 60 s of grace.
    EXPECT_TRUE(w.Eventually([&] { return refused >= 2; }));
    const auto pressed = Clock::now();
    w.interruption.Raise();
    const Ran run = w.Finish();
    EXPECT_LT(Clock::now() - pressed, 30s);
    // Giving up early still counts as a failure: the accessory gets its result with code 77, the
    // summary counts it and the watch ends with 1.
    EXPECT_EQ(run.code, 1);
    const JsonRun json = ReadJson(run.out);
    ASSERT_EQ(json.results.size(), 1u) << run.out;
    EXPECT_EQ(json.results[0].at("path"), test::Accessories::PathOf(id));
    EXPECT_EQ(json.results[0].at("code"), 77);
    ASSERT_EQ(json.summaries.size(), 1u);
    EXPECT_EQ(json.summaries[0].at("failed"), 1);
}

TEST(Watch, ResultsAreOneLineEachWithPathOutcomeAndMessage) {
    WatchUnderTest w;
    w.Add(0x0095);
    w.Add(RELEASE);
    w.Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
    w.Add(0x0095, {.unplugAtWrite = 30});
    w.Start({"watch", "--count", "4"});
    const Ran run = w.Finish();
    EXPECT_EQ(run.code, 1);
    auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines.back(), "1 updated, 1 already current, 2 failed");
    // The summary is checked as the last line and removed before sorting. The four results can
    // finish in any order, and sorting by their leading path puts line i at accessory i.
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    // Messages can span several lines; in the watch's output each line break becomes a space, so
    // that a result stays on one line.
    const auto oneLine = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    EXPECT_EQ(lines[0], "sim:0000\tupdated\t" + oneLine(test::SuccessText()));
    EXPECT_EQ(lines[1], "sim:0001\talready current\t" +
                            oneLine(test::ExpectedText(UpdateResult::VersionEqual)));
    // The compared start is 19 characters: 8 of path, a tab, 9 of "no access" and a tab. The rest
    // is searched only for the two file names.
    EXPECT_EQ(lines[2].substr(0, 19), "sim:0002\tno access\t");
    EXPECT_NE(lines[2].find("70-tarnwick-updater.rules"), std::string::npos);
    EXPECT_NE(lines[2].find("/usr/share/doc/tarnwick-updater/README.md"), std::string::npos);
    EXPECT_EQ(lines[3],
              "sim:0003\tfailed\t" + oneLine(test::ExpectedText(UpdateResult::DataFailed)));
    // Not on a terminal, so no escape sequence may end up in output that is piped or saved.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(Watch, OnATerminalEachAccessoryUnderWayHasALiveBar) {
    WatchUnderTest w;
    w.Add();
    w.Start({"watch", "--count", "1"}, true);
    const Ran run = w.Finish();
    EXPECT_EQ(run.code, 0);
    const std::size_t full = run.out.find("sim:0000 [" + std::string(25, '#') + "] 25/25");
    ASSERT_NE(full, std::string::npos) << run.out;
    // Then the bar makes way for the result line.
    const std::size_t result = run.out.find("\x1b[1A\r\x1b[Jsim:0000\tupdated\t", full);
    EXPECT_NE(result, std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Ctrl+C ends the watch"), std::string::npos);
}

// Covers a count of zero, one that is no number, a missing one, options the watch does not take
// and a stray word. Finish waits without an interruption, so the tool must return by itself, and
// the accessory that is plugged in must stay unopened.
TEST(Watch, UsageErrorsAreCode64) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"watch", "--count", "0"},
                                                                  {"watch", "--count", "two"},
                                                                  {"watch", "--count"},
                                                                  {"watch", "--all"},
                                                                  {"watch", "--device", "sim:0000"},
                                                                  {"watch", "now"}}) {
        WatchUnderTest w;
        w.Add();
        w.Start(args);
        const Ran run = w.Finish();
        EXPECT_EQ(run.code, 64) << ::testing::PrintToString(args);
        EXPECT_EQ(w.sim.Opens(0), 0);
    }
}

}  // namespace
}  // namespace tarnwick::cli
