/*
 * Turns the arguments into one run of list, update, verify or watch, and the outcomes into an exit
 * code. RunCli parses into a single Options that the subcommands share, then hands it with a
 * Reporter to RunList, RunVerb or RunWatch. RunList and RunVerb settle on a list of paths and give
 * it to RunEach, which returns once every path has been handled. The handlings run on their own
 * threads and leave their results in a vector at the accessory's index, which is read in path
 * order afterwards.
 */
#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>

#include "cli/Accessory.h"
#include "cli/CliTexts.h"
#include "cli/Reporter.h"
#include "cli/Station.h"
#include "cli/UsageErrors.h"
#include "control/AccessoryScheduler.h"
#include "control/EventWriters.h"
#include "control/Language.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must be defined by the build"
#endif

namespace tarnwick::cli {
namespace {

// CLI11 writes into these fields while parsing. Several subcommands bind the same field, which is
// sound because exactly one subcommand is accepted per run.
struct Options {
    Verb verb = Verb::Install;  // update's; verify's
    bool json = false;
    bool force = false;
    bool all = false;
    std::string device;
    bool wait = false;
    std::optional<double> waitSeconds;  // none: no limit
    unsigned count = 0;                 // watch: 0 for no limit
};

// Runs work for each path, every one on its own thread with its own engine, and waits for them
// all. While they run, Ctrl+C only tells the user (finishing) that the work under way runs to its
// end.
void RunEach(CliEnvironment& env, Reporter& reporter, EngineListener& listener,
             const std::vector<std::string>& paths, const AccessoryScheduler::Work& work,
             const char* finishing) {
    // Must not be null here: RunCli puts in an Interruption that is never raised when the caller
    // gave none.
    Interruption& interruption = *env.interruption;
    AccessoryScheduler scheduler(env.backend, listener, interruption,
                                 {.timing = env.timing, .probeInterval = env.probeInterval});
    // Started in the order of paths, since the callers use an accessory's index both for paths and
    // for their own vectors of results.
    for (const std::string& path : paths) scheduler.Start(path, work, false);
    bool told = false;
    for (;;) {
        // Once the user has been told, a raised interruption no longer satisfies the condition.
        // Without told, the wait would return at once each time and the loop would spin, repeating
        // the note until the last handling ended.
        scheduler.WaitUntil(Clock::time_point::max(), [&] {
            return scheduler.Handled() == paths.size() || (!told && interruption.Raised());
        });
        // Checked before the note, so a Ctrl+C that comes as the last accessory is finished prints
        // nothing.
        if (scheduler.Handled() == paths.size()) break;
        told = true;
        reporter.Note(Translate(finishing));
    }
    scheduler.Finish();
}

std::vector<std::string> ListPaths(HidBackend& backend) {
    return backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
}

struct Listed {
    std::optional<std::uint32_t> version;   // it identified itself with this version
    UpdateResult end = UpdateResult::Gone;  // else how its handling ends (Gone: gone since listed)
};

// Prints one line per accessory still there, in path order, after all of them have been tried. The
// exit code is folded from the same entries.
int RunList(const Options& options, CliEnvironment& env, Reporter& reporter) {
    const std::vector<std::string> paths = ListPaths(env.backend);
    // Sized before the threads start and not resized while they run. Each thread writes only the
    // entry at its own index, so no lock is needed, and the entries are read after RunEach has
    // returned.
    std::vector<Listed> listed(paths.size());
    // No callback for the end: the work below stores what list needs, and the relay skips an empty
    // function.
    EventRelay relay(reporter, nullptr);
    RunEach(
        env, reporter, relay, paths,
        [&](AccessoryEngine& engine) {
            Listed& entry = listed[engine.Index()];
            // A retry limit of now gives a single try: the clock has reached it by the time the
            // try is over, so list does not pause for an accessory that may not be opened.
            const Identification found =
                IdentifyAccessory(engine, Clock::now(), Clock::duration::zero(), *env.interruption);
            if (found == Identification::Identified)
                entry.version = engine.Version();
            else
                entry.end = EndOfIdentification(found);
        },
        UPDATE_FINISHING_TEXT);
    // Stays the code when nothing was listed, or when everything listed was gone before it could
    // be identified, as such entries are skipped below.
    int code = EXIT_NO_ACCESSORY;
    bool hinted = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Listed& entry = listed[i];
        if (!entry.version && entry.end == UpdateResult::Gone) continue;
        reporter.Out() << (options.json ? ListJson(paths[i], entry.version, entry.end)
                                        : ListText(paths[i], entry.version, entry.end))
                       << '\n';
        const bool noAccess = !entry.version && entry.end == UpdateResult::NoAccess;
        // The hint is given for the first such accessory only, and on the error stream, so that
        // with --json the output stream holds nothing but JSON lines.
        if (noAccess && !hinted) {
            reporter.Err() << paths[i] << ": " << Translate(NO_ACCESS_HINT) << '\n';
            hinted = true;
        }
        // An accessory there is found, identified or not; one that may not be opened has the
        // outcome table's code.
        code = CombineExitCodes(
            code, noAccess ? DescribeOutcome({.result = entry.end}).exitCode : EXIT_DONE);
    }
    reporter.Out() << std::flush;
    if (code == EXIT_NO_ACCESSORY)
        reporter.Err() << Translate(NO_ACCESSORY_TEXT) << '\n' << std::flush;
    return code;
}

// update and verify: the verb on the accessory, or on each with --all.
int RunVerb(const Options& options, CliEnvironment& env, Reporter& reporter) {
    const auto start = Clock::now();
    // Without --wait the deadline is the start itself, so the loop below searches once and gives
    // up. With --wait=5 it is five seconds later, and with a bare --wait it is never reached.
    Clock::time_point deadline = start;
    if (options.wait) {
        deadline = options.waitSeconds
                       ? start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(*options.waitSeconds))
                       : Clock::time_point::max();
    }

    std::vector<std::string> paths;
    for (;;) {
        paths = ListPaths(env.backend);
        // Narrows the list to the wanted path, or to nothing when that path is not listed. With
        // --wait the search therefore goes on while only other accessories are attached.
        if (!options.device.empty()) {
            const bool listed =
                std::find(paths.begin(), paths.end(), options.device) != paths.end();
            paths.assign(listed ? 1 : 0, options.device);
        }
        // The first list that is not empty is the one handled: with --wait --all, an accessory
        // that appears after this search is not taken up.
        if (!paths.empty()) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            reporter.Note(options.device.empty() ? std::string(Translate(NO_ACCESSORY_TEXT))
                                                 // TRANSLATORS: %s is the path given with --device.
                                                 : Format(Translate("No accessory found at %s"),
                                                          options.device.c_str()));
            return EXIT_NO_ACCESSORY;
        }
        // The pause never goes past the deadline, and a search follows it. With 300 ms left and an
        // interval of 1000 ms it sleeps 300 ms, searches a last time and only then reports that
        // nothing was found.
        if (env.interruption->Sleep(
                std::min<Clock::duration>(env.searchInterval, deadline - now))) {
            reporter.Note(Translate(INTERRUPTED_TEXT));
            return EXIT_INTERRUPTED;
        }
    }
    // Settled before any accessory is opened, so a run that does not say which one it means
    // changes nothing. The paths are printed to be copied into --device.
    if (paths.size() > 1 && !options.all) {
        std::string text =
            options.verb == Verb::Verify
                ? Translate(
                      "Several accessories are attached: choose one with --device PATH, or "
                      "verify all of them with --all:")
                : Translate(
                      "Several accessories are attached: choose one with --device PATH, or "
                      "update all of them with --all:");
        for (const std::string& path : paths) text += "\n  " + path;
        reporter.Note(text);
        return EXIT_USAGE;
    }

    // Only an accessory waited for may take a moment to become openable.
    const auto retryUntil =
        options.wait ? std::min(deadline, Clock::now() + env.accessGrace) : Clock::now();
    // One slot per path, written by that accessory's thread when it ends and read after RunEach,
    // which keeps the messages below in path order whichever accessory finished first.
    std::vector<EngineEvent> results(paths.size());
    // Runs on the accessories' threads, several possibly at once: it touches only the slot of its
    // own index, and the Reporter takes its own lock.
    EventRelay relay(reporter, [&](const EngineEvent& event) {
        results[event.index] = event;
        reporter.EndBar(event.index, DescribeOutcome(event.outcome, UserCatalog()).barWord);
        // With --json each result goes out as soon as it is known.
        if (options.json) reporter.Result(event, ResultForm::Message);
    });
    // Has to come before RunEach: progress and end events look their bar up by index, and draw
    // nothing when there is none.
    reporter.BeginBars(paths, ProgressSteps(options.verb));
    RunEach(
        env, reporter, relay, paths,
        [&](AccessoryEngine& engine) {
            HandleAccessory(engine, retryUntil, env.accessRetry, *env.interruption, options.verb,
                            options.force);
        },
        options.verb == Verb::Verify ? VERIFY_FINISHING_TEXT : UPDATE_FINISHING_TEXT);

    int code = EXIT_NO_ACCESSORY;
    for (const EngineEvent& result : results) {
        // Held back until all have ended, so that messages do not land among the bars. The path
        // goes in front with --all, where several results need telling apart, and when the
        // accessory was never reached.
        if (!options.json)
            reporter.Result(result, options.all || !ReachedAccessory(result.outcome.result)
                                        ? ResultForm::PrefixedMessage
                                        : ResultForm::Message);
        code = CombineExitCodes(code, DescribeOutcome(result.outcome).exitCode);
    }
    return code;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
    Options options;
    const std::string release = FormatVersion(FIRMWARE_FILE_VERSION);
    CLI::App app{
        Format(Translate("Updates the firmware of the Velmor Tarnwick for Zandrel accessory "
                         "to the release built in (%s)."),
               release.c_str()),
        "tarnwick-updater-cli"};
    // CLI11's own words in the help, in the user's language too; the subcommands take the help
    // flag, the options' group and the formatter from the tool.
    const auto formatter = app.get_formatter();
    // TRANSLATORS: the command line's help: "Usage: tarnwick-updater-cli [OPTIONS] SUBCOMMAND".
    formatter->label("Usage", Translate("Usage"));
    formatter->label("OPTIONS", Translate("OPTIONS"));
    formatter->label("SUBCOMMAND", Translate("SUBCOMMAND"));
    // TRANSLATORS: the command line's help: "--all Excludes: --device".
    formatter->label("Excludes", Translate("Excludes"));
    // Set before the options and subcommands are made, because CLI11 copies these defaults into
    // each one as it is created; a later change would not reach those already there.
    app.option_defaults()->group(TranslateIn("command line help", "Options"));
    const char* const helpHelp = Translate("Print this help message and exit");
    app.set_help_flag("-h,--help", helpHelp);
    app.set_version_flag("--version",
                         std::string("tarnwick-updater-cli ") + TARNWICK_VERSION + "\n" +
                             Format(Translate("Built-in release %s"), release.c_str()),
                         Translate("Display program version information and exit"));
    // Exactly one subcommand, so once list and watch are ruled out at the end, what remains is
    // update or verify.
    app.require_subcommand(1);
    app.failure_message(
        [](const CLI::App*, const CLI::Error& error) { return UsageErrorMessage(error.what()); });
    const auto subcommand = [&app, helpHelp](const char* name, const char* description) {
        CLI::App* verb = app.add_subcommand(name, description);
        verb->group(TranslateIn("command line help", "Subcommands"));
        // Made anew in the subcommand's own group of options.
        verb->set_help_flag("-h,--help", helpHelp);
        return verb;
    };
    const char* const jsonHelp = Translate("One JSON object per line");

    CLI::App* list =
        subcommand("list", Translate("List the attached accessories and their versions"));
    list->add_flag("--json", options.json, jsonHelp);

    // update's and verify's options of which accessory and how long to wait for it.
    struct Targeting {
        CLI::Option* device = nullptr;
        CLI::Option* wait = nullptr;
    };
    // Shared by update and verify, of which only the parsed one fills it. CLI11 keeps a reference
    // to it, so it has to live until parsing is over.
    std::vector<std::string> waitValue;
    const auto target = [&](CLI::App* verb, const char* deviceHelp, const char* allHelp) {
        Targeting made;
        // TRANSLATORS: PATH, SECONDS and N, the values' names, stay as they are.
        made.device = verb->add_option("--device", options.device, deviceHelp)->option_text("PATH");
        CLI::Option* all = verb->add_flag("--all", options.all, allHelp);
        // Keeps RunVerb simple: a device path and --all never arrive together.
        made.device->excludes(all);
        made.wait = verb->add_option("--wait", waitValue,
                                     Translate("Wait for an accessory to be plugged in, at most "
                                               "SECONDS (no limit without a value)"))
                        ->expected(0, 1)
                        ->option_text("[=SECONDS]");
        verb->add_flag("--json", options.json, jsonHelp);
        return made;
    };
    const char* const forceHelp = Translate("Install it over the same or a newer version too");

    CLI::App* update = subcommand(
        "update",
        Translate("Install the built-in release on the attached accessory (or accessories)"));
    update->add_flag("--force", options.force, forceHelp);
    const Targeting updateTarget =
        target(update, Translate("Update the accessory at PATH only"),
               Translate("Update every attached accessory at the same time"));

    CLI::App* verify =
        subcommand("verify", Translate("Tell whether the attached accessory (or accessories) holds "
                                       "the built-in release, block by block, without writing "
                                       "anything"));
    const Targeting verifyTarget =
        target(verify, Translate("Verify the accessory at PATH only"),
               Translate("Verify every attached accessory at the same time"));

    CLI::App* watch = subcommand(
        "watch", Translate("Update each accessory once as it is plugged in, several at a time, "
                           "until Ctrl+C: for production lines and repair benches"));
    CLI::Option* watchForce = watch->add_flag("--force", options.force, forceHelp);
    bool watchVerify = false;
    watch
        ->add_flag("--verify", watchVerify,
                   Translate("Verify each accessory instead of updating it (a line's last "
                             "station); never writes"))
        ->excludes(watchForce);
    watch
        ->add_option("--count", options.count,
                     Translate("End once N accessories have been handled (1 or more)"))
        ->check(CLI::Range(1u, 1000000000u))
        ->option_text("N");
    watch->add_flag("--json", options.json,
                    Translate("One JSON object per line, and a summary line at the end"));

    try {
        // CLI11 takes a vector of arguments last first (it pops them off the back).
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        // For list and watch this picks update's options, which were not given then: both counts
        // are 0, so the checks below pass and wait stays false.
        const Targeting& targeting = verify->parsed() ? verifyTarget : updateTarget;
        if (verify->parsed() || watchVerify) options.verb = Verb::Verify;
        // An empty path would otherwise read as no --device at all, and the verb would go to
        // whichever accessory is attached. Thrown inside the try, it is reported like CLI11's own
        // errors.
        if (targeting.device->count() > 0 && options.device.empty())
            throw CLI::ValidationError("--device", Translate("needs a path"));
        options.wait = targeting.wait->count() > 0;
        // Without a value CLI11 gives one empty string.
        if (options.wait && !waitValue.empty() && !waitValue.front().empty()) {
            const std::string& text = waitValue.front();
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The whole text must be a number, so "5s" is refused. The negated comparison also
            // refuses NaN, which compares false with everything. The upper bound keeps the
            // conversion in range: 1e9 seconds are 1e18 nanoseconds, and a signed 64-bit count
            // holds about 9.2e18.
            if (end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 1e9)
                throw CLI::ValidationError(
                    "--wait", Translate("SECONDS must be a number of seconds, 0 or more"));
            options.waitSeconds = seconds;
        }
    } catch (const CLI::ParseError& error) {
        // Help and version requests arrive here too, as CLI11 throws them with code 0 and exit
        // prints them on out. Every other code of CLI11 becomes the tool's single usage code.
        const int code = app.exit(error, env.out, env.err);
        return code == 0 ? EXIT_DONE : EXIT_USAGE;
    }

    // A tool that is never interrupted still waits the same way.
    Interruption never;
    // A copy, so that the caller's environment keeps its null pointer and is not left pointing at
    // the local never.
    CliEnvironment active = env;
    if (active.interruption == nullptr) active.interruption = &never;
    // Made only now, since whether bars or JSON lines are written depends on the parsed options.
    Reporter reporter(active.out, active.err, options.json, active.terminal);
    if (list->parsed()) return RunList(options, active, reporter);
    if (watch->parsed())
        return RunWatch({.verb = options.verb, .force = options.force, .count = options.count},
                        active, reporter);
    return RunVerb(options, active, reporter);
}

}  // namespace tarnwick::cli
