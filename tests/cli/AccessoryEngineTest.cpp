// The engine on its own, at a path as the command line and a station run it: identification, the
// install and its record, and several engines over one backend at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "CliHarness.h"
#include "ExpectedMessages.h"
#include "control/EventWriters.h"
#include "sim/SimulatedBackend.h"
#include "update/AccessoryEngine.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;

constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;
// No pause while busy, and a reply is given up after 50 ms, so the cases with a silent accessory
// cost little time.
constexpr EngineTiming FAST{.busyPause = 0ms, .replyTimeoutMs = 50};

// Keeps every event; calls atFifthStep at the fifth progress step.
struct Events final : EngineListener {
    void OnEngineEvent(const EngineEvent& event) override {
        {
            std::lock_guard lock(mutex);
            all.push_back(event);
        }
        // The hook runs after the lock is released: one that called Of or Ended on this listener
        // would otherwise deadlock, since the mutex is not recursive. The event is already stored
        // by then, so the hook finds the fifth step in the list.
        if (event.kind == EngineEvent::Kind::Progress && event.step == 5 && atFifthStep)
            atFifthStep();
    }
    // Returns copies in the order the events arrived, so the caller can go on reading them without
    // the lock.
    std::vector<EngineEvent> Of(EngineEvent::Kind kind) {
        std::lock_guard lock(mutex);
        std::vector<EngineEvent> found;
        for (const EngineEvent& e : all)
            if (e.kind == kind) found.push_back(e);
        return found;
    }
    // Each engine run must end with exactly one record. The check does not stop the test, so with
    // no record a default event is returned instead of reading the back of an empty vector; the
    // caller's own comparisons then fail as well.
    EngineEvent Ended() {
        const auto ended = Of(EngineEvent::Kind::Ended);
        EXPECT_EQ(ended.size(), 1u);
        return ended.empty() ? EngineEvent{} : ended.back();
    }
    // Guards the list only. The hook is read without it, so it must be set before the engine
    // starts.
    std::mutex mutex;
    std::vector<EngineEvent> all;
    std::function<void()> atFifthStep;
};

// Gives the path the simulated backend uses for an id: 3 becomes "sim:0003". The 16 bytes hold any
// 32-bit id, as the prefix takes four characters, the number at most eleven and the terminator
// one.
std::string Path(int id) {
    char path[16];
    std::snprintf(path, sizeof path, "sim:%04d", id);
    return path;
}

TEST(AccessoryEngine, IdentificationSaysWhatIsAtThePath) {
    // The defaults describe a healthy accessory that is attached, so a case names only what
    // differs from that.
    struct Case {
        const char* name;
        SimulatedAccessory accessory;
        Faults faults{};
        bool unplugged = false;
        Identification found = Identification::Identified;
    };
    const Case cases[] = {
        {.name = "the accessory",
         .accessory = SimulatedAccessory(0x0095),
         .found = Identification::Identified},
        {.name = "another identity",
         .accessory = SimulatedAccessory(0x0095, 0x35),
         .found = Identification::NotAccessory},
        {.name = "silent",
         .accessory = SimulatedAccessory(0x0095),
         .faults = {.silent = true},
         .found = Identification::NotAccessory},
        {.name = "no access",
         .accessory = SimulatedAccessory(0x0095),
         .faults = {.refuseOpen = OpenError::AccessDenied},
         .found = Identification::NoAccess},
        {.name = "unplugged",
         .accessory = SimulatedAccessory(0x0095),
         .unplugged = true,
         .found = Identification::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backend for each case keeps the faults and the unplugging of one case out of the
        // next.
        SimulatedBackend backend;
        const int id = backend.Add(c.accessory);
        backend.SetFaults(id, c.faults);
        // Unplugged after it was added, so the path is well formed and once led to an accessory.
        // This is what sets Gone apart from the silent accessory, which is still there but gives
        // no answer.
        if (c.unplugged) backend.Unplug(id);
        Events events;
        AccessoryEngine engine(backend, events, Path(id), 0, FAST);
        EXPECT_EQ(engine.Identify(), c.found);
        // The event is sent on success alone; the other four outcomes reach the caller only
        // through the return value.
        EXPECT_EQ(events.Of(EngineEvent::Kind::Identified).size(),
                  c.found == Identification::Identified ? 1u : 0u);
    }
}

TEST(AccessoryEngine, APathWithOtherIdsIsNeverOpened) {
    SimulatedBackend backend;
    // The product id is the accessory's and only the vendor id differs, so a comparison of the
    // product id alone would let the decoy through.
    const int decoy = backend.Add(SimulatedAccessory(0x0095), 0x1209, DEVICE_PID);
    Events events;
    AccessoryEngine engine(backend, events, Path(decoy), 0, FAST);
    EXPECT_EQ(engine.Identify(), Identification::Gone);
    // Install is called here although identification failed, and with force. Force gets past the
    // version gate, as the forced case below shows, but not past the check of the ids.
    EXPECT_EQ(engine.Install(true).result, UpdateResult::NoDevice);
    // The count covers both calls, so neither of them opened the path even to look at it.
    EXPECT_EQ(backend.Opens(decoy), 0);
}

TEST(AccessoryEngine, TheRecordSaysFromWhichVersionToWhichAndHowLong) {
    struct Case {
        const char* name;
        std::uint16_t version = 0x0095;
        Faults faults{};
        bool force = false;
        UpdateResult result = UpdateResult::Ok;
        // Empty stands for a version that was never read. A run stopped by the gate has a start
        // and no end, and so has one that failed while writing.
        std::optional<std::uint32_t> from{};
        std::optional<std::uint32_t> to{};
    };
    // Faults are placed by counting from one over the whole life of the accessory, identification
    // included. The last case silences reply 2 + 1 + 69 + 1 = 73, the answer to the final version
    // query, after 23 blocks of three replies each. A change to the number of exchanges moves all
    // these positions.
    const Case cases[] = {
        {.name = "updated",
         .version = 0x0095,
         .result = UpdateResult::Ok,
         .from = 0x0095,
         .to = RELEASE},
        {.name = "refused by the gate",
         .version = RELEASE,
         .result = UpdateResult::VersionEqual,
         .from = RELEASE},
        {.name = "forced",
         .version = RELEASE + 1,
         .force = true,
         .result = UpdateResult::Ok,
         .from = RELEASE + 1,
         .to = RELEASE},
        // Identification writes twice; then the version query, the erase and the first data.
        {.name = "failed writing",
         .version = 0x0095,
         .faults = {.unplugAtWrite = 5},
         .result = UpdateResult::DataFailed,
         .from = 0x0095},
        // The final version query goes unanswered: the update succeeds, with no version after it.
        // Replies: two for identification, version, then 23 x (erase, program, checksum).
        {.name = "silent at the end",
         .version = 0x0095,
         .faults = {.silentAtReply = 2 + 1 + 23 * 3 + 1},
         .result = UpdateResult::Ok,
         .from = 0x0095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBackend backend;
        const int id = backend.Add(SimulatedAccessory(c.version));
        backend.SetFaults(id, c.faults);
        Events events;
        // Index 3 rather than 0, so the check below shows that the engine passes on the index it
        // was given.
        AccessoryEngine engine(backend, events, Path(id), 3, FAST);
        // Taken before identification, so the two clock readings enclose the whole run and bound
        // both the end time and the duration in the record.
        const auto before = std::chrono::system_clock::now();
        ASSERT_EQ(engine.Identify(), Identification::Identified);
        EXPECT_EQ(engine.Install(c.force).result, c.result);
        const auto after = std::chrono::system_clock::now();

        // Read after Install has returned, by which time the record must have been sent. Its
        // result has to agree with the returned outcome.
        const EngineEvent ended = events.Ended();
        EXPECT_EQ(ended.outcome.result, c.result);
        EXPECT_EQ(ended.path, Path(id));
        EXPECT_EQ(ended.index, 3u);
        EXPECT_EQ(ended.from, c.from);
        EXPECT_EQ(ended.to, c.to);
        EXPECT_GE(ended.time, before);
        EXPECT_LE(ended.time, after);
        EXPECT_GE(ended.seconds, 0.0);
        EXPECT_LE(ended.seconds, std::chrono::duration<double>(after - before).count());
        // The update opens the accessory anew: identification's connection, then its own.
        EXPECT_EQ(backend.Opens(id), 2);
    }
}

TEST(AccessoryEngine, AnEndWithoutAnUpdateIsRecordedToo) {
    SimulatedBackend backend;
    // The second argument is the identity the accessory reports. It answers, but as something
    // else, so the engine learns a version from it and still refuses it.
    const int id = backend.Add(SimulatedAccessory(0x0095, 0x35));
    Events events;
    AccessoryEngine engine(backend, events, Path(id), 0, FAST);
    ASSERT_EQ(engine.Identify(), Identification::NotAccessory);
    // With no Install to send the record, the caller closes the run itself and names the result.
    // The engine adds the version it read during identification.
    engine.End(UpdateResult::NotAccessory);
    const EngineEvent ended = events.Ended();
    EXPECT_EQ(ended.outcome.result, UpdateResult::NotAccessory);
    EXPECT_EQ(ended.from, std::optional<std::uint32_t>(0x0095));  // it did report a version
    EXPECT_EQ(ended.to, std::nullopt);
}

TEST(AccessoryEngine, ProgressCountsEveryBlockAndTheFinalQuery) {
    SimulatedBackend backend;
    const int id = backend.Add(SimulatedAccessory(0x0095));
    Events events;
    AccessoryEngine engine(backend, events, Path(id), 0, FAST);
    ASSERT_EQ(engine.Identify(), Identification::Identified);
    ASSERT_EQ(engine.Install(false).result, UpdateResult::Ok);
    const auto steps = events.Of(EngineEvent::Kind::Progress);
    // The size is checked first and ends the test on a mismatch, so the loop below compares a full
    // list.
    ASSERT_EQ(steps.size(), std::size_t(ProgressSteps(Verb::Install)));
    // Steps count from 1, so the event at position 0 must carry step 1. Comparing each position
    // rules out gaps, repeats and steps out of order.
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].step, int(i) + 1);
}

TEST(AccessoryEngine, AMissingVersionReplyFallsBackToThisAccessorysOwnVersion) {
    SimulatedBackend backend;
    const int newer = backend.Add(SimulatedAccessory(RELEASE + 1));
    const int older = backend.Add(SimulatedAccessory(0x0095));
    // Both engines are given a pointer to this one mutex. It is declared before them and so
    // destroyed after them, as are the two listeners.
    std::mutex hidLock;
    Events newerEvents, olderEvents;
    AccessoryEngine newerEngine(backend, newerEvents, Path(newer), 0, FAST, &hidLock);
    AccessoryEngine olderEngine(backend, olderEvents, Path(older), 1, FAST, &hidLock);
    ASSERT_EQ(newerEngine.Identify(), Identification::Identified);
    // Read last: a version shared by the engines would now be 0x0095.
    ASSERT_EQ(olderEngine.Identify(), Identification::Identified);
    // The count of replies runs on when faults are set, so 3 means the answer to the version query
    // of Install, not the third reply from here.
    backend.SetFaults(newer, Faults{.silentAtReply = 3});  // identification took two replies
    // With no reply the gate falls back to the version read at identification, RELEASE + 1, and
    // refuses. The other accessory's 0x0095 would have let the update go ahead and overwrite a
    // newer release.
    EXPECT_EQ(newerEngine.Install(false).result, UpdateResult::VersionHigher);
    // Exactly three reports also shows that the refusal came before any erase.
    EXPECT_EQ(backend.Received(newer).size(), 3u);  // two for identification, one query
}

TEST(AccessoryEngine, UpdatesThatOverlapKeepTheirOwnTotalsAndRecords) {
    SimulatedBackend backend;
    const int first = backend.Add(SimulatedAccessory(0x0095));
    // A different version from the first, so a record that took its start from the other engine
    // would show.
    const int second = backend.Add(SimulatedAccessory(0x0090));
    std::mutex hidLock;
    Events firstEvents, secondEvents;
    AccessoryEngine firstEngine(backend, firstEvents, Path(first), 0, FAST, &hidLock);
    AccessoryEngine secondEngine(backend, secondEvents, Path(second), 1, FAST, &hidLock);
    ASSERT_EQ(firstEngine.Identify(), Identification::Identified);
    ASSERT_EQ(secondEngine.Identify(), Identification::Identified);
    UpdateOutcome secondOutcome;
    // The second update runs whole in the middle of the first.
    firstEvents.atFifthStep = [&] { secondOutcome = secondEngine.Install(false); };
    // The hook runs the second update inside the first engine's report of its fifth step, so both
    // have ended when this call returns and secondOutcome can be read.
    const UpdateOutcome firstOutcome = firstEngine.Install(false);
    EXPECT_EQ(firstOutcome.result, UpdateResult::Ok);
    EXPECT_EQ(secondOutcome.result, UpdateResult::Ok);
    // Both write the same image and must reach the same total. A running total shared by the
    // engines would mix the first steps of one with the whole of the other.
    EXPECT_EQ(firstOutcome.checksumTotal, test::ReleaseTotal());
    EXPECT_EQ(secondOutcome.checksumTotal, test::ReleaseTotal());
    EXPECT_EQ(firstEvents.Ended().from, std::optional<std::uint32_t>(0x0095));
    EXPECT_EQ(secondEvents.Ended().from, std::optional<std::uint32_t>(0x0090));
}

TEST(EventWriters, AResultLineKeepsItsFieldsAndAddsTheRecord) {
    EngineEvent event;
    event.kind = EngineEvent::Kind::Ended;
    // The quote has to be escaped in the JSON line, while the plain text line at the end shows it
    // as it is.
    event.path = "/dev/hidraw\"0";
    event.outcome = {.result = UpdateResult::VersionEqual};
    // The last three digits, 042, check that milliseconds keep their leading zero in the time
    // text.
    event.time = std::chrono::system_clock::time_point(1'781'618'709'042ms);
    // Only the start version is set; the end version stays empty and must be written as null, not
    // left out, since a result line has a fixed number of fields.
    event.from = RELEASE;
    event.seconds = 1.5;
    const test::Json json = test::ParseJsonLine(EventJson(event));
    ASSERT_TRUE(json.is_object()) << EventJson(event);
    EXPECT_EQ(test::EventProblem(json), "") << EventJson(event);
    EXPECT_EQ(json.at("event"), "result");
    EXPECT_EQ(json.at("path"), "/dev/hidraw\"0");
    EXPECT_EQ(json.at("ok"), false);
    EXPECT_EQ(json.at("code"), 2);
    EXPECT_EQ(json.at("message"), test::ExpectedText(UpdateResult::VersionEqual));
    EXPECT_EQ(json.at("time"), "2026-06-16T14:05:09.042Z");
    EXPECT_EQ(json.at("from"), test::EXPECTED_RELEASE_TEXT);
    EXPECT_EQ(json.at("to"), nullptr);
    EXPECT_EQ(json.at("seconds"), 1.5);
    // The text form has three parts parted by tabs: the path, a short state and the message.
    EXPECT_EQ(EventText(event), "/dev/hidraw\"0\talready current\t" +
                                    std::string("Device version is equal to File version "
                                                "Can't be Updated!"));
}

TEST(EventWriters, EveryLineIsJsonThatGivesBackThePathOrReplacesWhatIsNotUtf8) {
    const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string path;      // as the system gives it
        std::string readBack;  // as a JSON reader gives it back
    };
    // Bytes are replaced by the longest run that could still begin a well-formed sequence. E6 97
    // could, so together they give one U+FFFD; 80 may not follow E0, so E0 80 AF gives three.
    const Case cases[] = {
        {"quotes and backslashes", R"(\\?\hid#vid_0483&"x"\)", R"(\\?\hid#vid_0483&"x"\)"},
        {"control characters", "a\nb\tc\x01-\x1F-\x7F", "a\nb\tc\x01-\x1F-\x7F"},
        // é, 日本 and an emoji (U+1F600)
        {"non-ASCII UTF-8", "/dev/\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80",
         "/dev/\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80"},
        {"a lone 0xFF", "/dev/\xFF/x", "/dev/" + replaced + "/x"},
        {"a stray continuation byte", "/dev/\x80/x", "/dev/" + replaced + "/x"},
        {"a sequence cut short", "/dev/\xE6\x97/x", "/dev/" + replaced + "/x"},
        {"a sequence cut short at the end", "/dev/\xF0\x9F\x98", "/dev/" + replaced},
        // '/' as two bytes and as three: no byte of them begins a well-formed sequence.
        {"an overlong encoding", "/dev/\xC0\xAF", "/dev/" + replaced + replaced},
        {"a longer overlong encoding", "/dev/\xE0\x80\xAF",
         "/dev/" + replaced + replaced + replaced},
        // U+D800, a surrogate, encoded as UTF-8
        {"a surrogate", "/dev/\xED\xA0\x80", "/dev/" + replaced + replaced + replaced},
        {"a code point above U+10FFFF", "\xF4\x90\x80\x80",
         replaced + replaced + replaced + replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvent progress;
        progress.kind = EngineEvent::Kind::Progress;
        progress.path = c.path;
        progress.step = 3;
        progress.steps = 25;
        EngineEvent result;
        result.kind = EngineEvent::Kind::Ended;
        result.path = c.path;
        result.outcome = {.result = UpdateResult::Ok};
        // A whole number on purpose: EventProblem wants a JSON number with a fraction, so it must
        // be written as 2.0 and not as 2.
        result.seconds = 2;
        // Progress and result lines both carry the path, so each kind is checked for every path.
        for (const EngineEvent& event : {progress, result}) {
            const std::string line = EventJson(event);
            // A strict reader: it throws on bytes that are not UTF-8.
            const test::Json json = test::ParseJsonLine(line);
            EXPECT_EQ(test::EventProblem(json), "") << line;
            // A line that did not parse comes back as null and has been reported just above; at()
            // on it would throw and end the remaining cases.
            if (json.is_object()) {
                EXPECT_EQ(json.at("path"), c.readBack) << line;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
