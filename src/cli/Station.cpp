#include "cli/Station.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Accessory.h"
#include "cli/CliTexts.h"
#include "control/AccessoryScheduler.h"
#include "control/EventWriters.h"
#include "control/Language.h"
#include "control/Outcomes.h"

namespace tarnwick::cli {
namespace {

class Station {
  public:
    Station(const WatchOptions& options, CliEnvironment& env, Reporter& reporter)
        : m_Options(options),
          m_Env(env),
          m_Reporter(reporter),
          m_Interruption(*env.interruption),
          m_Relay(reporter, [this](const EngineEvent& event) { Report(event); }),
          m_Scheduler(env.backend, m_Relay, m_Interruption,
                      {.timing = env.timing, .probeInterval = env.probeInterval}) {}

    int Run();

  private:
    // No accessory is taken up any more: Ctrl+C, or as many taken up as --count asks.
    bool Closing() const {
        return m_Interruption.Raised() ||
               (m_Options.count > 0 && m_Scheduler.Started() >= m_Options.count);
    }
    void Search();
    void Report(const EngineEvent& event);

    const WatchOptions m_Options;
    CliEnvironment& m_Env;
    Reporter& m_Reporter;
    Interruption& m_Interruption;
    std::mutex m_CountsMutex;
    WatchCounts m_Counts;
    EventRelay m_Relay;
    AccessoryScheduler m_Scheduler;  // last: its threads end first, before what they use
};

int Station::Run() {
    if (m_Env.terminal && !m_Reporter.Json()) m_Reporter.Note(Translate(WATCHING_TEXT));
    bool told = false;
    auto nextSearch = Clock::now();
    for (;;) {
        if (!Closing() && Clock::now() >= nextSearch) {
            Search();
            nextSearch = Clock::now() + m_Env.searchInterval;
        }
        const std::size_t handled = m_Scheduler.Handled();
        if (Closing() && handled == m_Scheduler.Started()) break;
        const bool raised = m_Interruption.Raised();
        if (raised && !told) {
            told = true;
            m_Reporter.Note(Translate(WATCH_FINISHING_TEXT));
        }
        // Until the next search, a handling ends, or Ctrl+C; once closing, no more searches.
        m_Scheduler.WaitUntil(Closing() ? Clock::time_point::max() : nextSearch, [&] {
            return m_Interruption.Raised() != raised || m_Scheduler.Handled() != handled;
        });
    }
    m_Scheduler.Finish();

    std::lock_guard lock(m_CountsMutex);
    m_Reporter.Line(m_Reporter.Json() ? SummaryJson(m_Options.verb, m_Counts)
                                      : SummaryText(m_Options.verb, m_Counts));
    return WatchExitCode(m_Counts.failed);
}

void Station::Search() {
    const std::vector<std::string> listed = m_Scheduler.List();
    // A path is taken up again once the accessory handled there is gone: its connection failed,
    // or, when there was none to hold (no access, gone before it could be opened), a search did
    // not list the path. An accessory unplugged and plugged in again between two searches keeps
    // its path; its held connection has failed meanwhile all the same.
    m_Scheduler.Forget(listed);
    for (const std::string& path : listed) {
        if (Closing()) break;
        if (m_Scheduler.Taken(path)) continue;
        const auto seen = Clock::now();
        const std::size_t index = m_Scheduler.Started();
        m_Reporter.AddBar(index, path, ProgressSteps(m_Options.verb));
        m_Scheduler.Start(
            path,
            [this, seen](AccessoryEngine& engine) {
                // Once begun, an update or a verify runs to its end, Ctrl+C or not. A denied
                // open is tried again for a while (udev may give access to a new node a moment
                // after it appears); Ctrl+C ends those tries at once, and the accessory is no
                // access.
                HandleAccessory(engine, seen + m_Env.accessGrace, m_Env.accessRetry, m_Interruption,
                                m_Options.verb, m_Options.force);
            },
            true);
    }
}

void Station::Report(const EngineEvent& event) {
    {
        std::lock_guard lock(m_CountsMutex);
        const int code = DescribeOutcome(event.outcome).exitCode;
        if (code == EXIT_DONE)
            ++m_Counts.done;
        else if (code == EXIT_NOTHING_TO_DO)
            ++m_Counts.nothing;
        else
            ++m_Counts.failed;
    }
    m_Reporter.Result(event, ResultForm::StationLine);
}

}  // namespace

int RunWatch(const WatchOptions& options, CliEnvironment& env, Reporter& reporter) {
    return Station(options, env, reporter).Run();
}

}  // namespace tarnwick::cli
