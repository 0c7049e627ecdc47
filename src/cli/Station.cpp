#include "cli/Station.h"

#include "cli/CliTexts.h"
#include "control/EventWriters.h"
#include "control/Language.h"
#include "control/StationController.h"

namespace tarnwick::cli {
namespace {

// The station's events as the terminal shows them: a bar for each accessory under way (on a
// terminal), progress lines with --json, a line for each result, a note when Ctrl+C closes it.
class WatchLines final : public StationListener {
  public:
    explicit WatchLines(Reporter& reporter) : m_Reporter(reporter) {}

    void OnStationEvent(const StationEvent& event) override {
        switch (event.kind) {
            case StationEvent::Kind::Taken:
                m_Reporter.AddBar(event.index, event.path, ProgressSteps(event.verb));
                break;
            case StationEvent::Kind::Progress:
                m_Reporter.Progress(event.engine);
                break;
            case StationEvent::Kind::Ended:
                m_Reporter.Result(event.engine, ResultForm::StationLine);
                break;
            case StationEvent::Kind::Closing:
                m_Reporter.Note(Translate(WATCH_FINISHING_TEXT));
                break;
            default:
                break;
        }
    }

  private:
    Reporter& m_Reporter;
};

}  // namespace

int RunWatch(const WatchOptions& options, CliEnvironment& env, Reporter& reporter) {
    if (env.terminal && !reporter.Json()) reporter.Note(Translate(WATCHING_TEXT));
    WatchLines lines(reporter);
    StationController station(env.backend, lines,
                              {.timing = env.timing,
                               .probeInterval = env.probeInterval,
                               .searchInterval = env.searchInterval,
                               .accessGrace = env.accessGrace,
                               .accessRetry = env.accessRetry,
                               .count = options.count,
                               .verb = options.verb,
                               .force = options.force},
                              nullptr, env.interruption);
    station.Run();
    const StationCounts counts = station.State().Counts(options.verb);
    reporter.Line(reporter.Json() ? SummaryJson(options.verb, counts)
                                  : SummaryText(options.verb, counts));
    return WatchExitCode(counts.failed);
}

}  // namespace tarnwick::cli
