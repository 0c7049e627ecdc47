#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>

#include "cli/CliTexts.h"
#include "cli/EventRelay.h"
#include "cli/Reporter.h"
#include "cli/Station.h"
#include "control/AccessoryHandling.h"
#include "control/AccessoryScheduler.h"
#include "control/EventWriters.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must be defined by the build"
#endif

namespace tarnwick::cli {
namespace {

using Clock = std::chrono::steady_clock;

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
    Interruption& interruption = *env.interruption;
    AccessoryScheduler scheduler(env.backend, listener, interruption,
                                 {.timing = env.timing, .probeInterval = env.probeInterval});
    for (const std::string& path : paths) scheduler.Start(path, work, false);
    bool told = false;
    for (;;) {
        scheduler.WaitUntil(Clock::time_point::max(), [&] {
            return scheduler.Handled() == paths.size() || (!told && interruption.Raised());
        });
        if (scheduler.Handled() == paths.size()) break;
        told = true;
        reporter.Note(finishing);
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

int RunList(const Options& options, CliEnvironment& env, Reporter& reporter) {
    const std::vector<std::string> paths = ListPaths(env.backend);
    std::vector<Listed> listed(paths.size());
    EventRelay relay(reporter, nullptr);
    RunEach(
        env, reporter, relay, paths,
        [&](AccessoryEngine& engine) {
            Listed& entry = listed[engine.Index()];
            const Identification found =
                IdentifyAccessory(engine, Clock::now(), Clock::duration::zero(), *env.interruption);
            if (found == Identification::Identified)
                entry.version = engine.Version();
            else
                entry.end = EndOfIdentification(found);
        },
        UPDATE_FINISHING_TEXT);
    int code = EXIT_NO_ACCESSORY;
    bool hinted = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Listed& entry = listed[i];
        if (!entry.version && entry.end == UpdateResult::Gone) continue;
        reporter.Out() << (options.json ? ListJson(paths[i], entry.version, entry.end)
                                        : ListText(paths[i], entry.version, entry.end))
                       << '\n';
        const bool noAccess = !entry.version && entry.end == UpdateResult::NoAccess;
        if (noAccess && !hinted) {
            reporter.Err() << paths[i] << ": " << NO_ACCESS_HINT << '\n';
            hinted = true;
        }
        // An accessory there is found, identified or not; one that may not be opened has the
        // outcome table's code.
        code = CombineExitCodes(
            code, noAccess ? DescribeOutcome({.result = entry.end}).exitCode : EXIT_DONE);
    }
    reporter.Out() << std::flush;
    if (code == EXIT_NO_ACCESSORY) reporter.Err() << NO_ACCESSORY_TEXT << '\n' << std::flush;
    return code;
}

// update and verify: the verb on the accessory, or on each with --all.
int RunVerb(const Options& options, CliEnvironment& env, Reporter& reporter) {
    const auto start = Clock::now();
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
        if (!options.device.empty()) {
            const bool listed =
                std::find(paths.begin(), paths.end(), options.device) != paths.end();
            paths.assign(listed ? 1 : 0, options.device);
        }
        if (!paths.empty()) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            reporter.Note(options.device.empty()
                              ? NO_ACCESSORY_TEXT
                              : std::string(NO_ACCESSORY_TEXT) + " at " + options.device);
            return EXIT_NO_ACCESSORY;
        }
        if (env.interruption->Sleep(
                std::min<Clock::duration>(env.searchInterval, deadline - now))) {
            reporter.Note(INTERRUPTED_TEXT);
            return EXIT_INTERRUPTED;
        }
    }
    if (paths.size() > 1 && !options.all) {
        std::string text = std::string(
                               "Several accessories are attached: choose one with --device "
                               "PATH, or ") +
                           (options.verb == Verb::Verify ? "verify" : "update") +
                           " all of them with --all:";
        for (const std::string& path : paths) text += "\n  " + path;
        reporter.Note(text);
        return EXIT_USAGE;
    }

    // Only an accessory waited for may take a moment to become openable.
    const auto retryUntil =
        options.wait ? std::min(deadline, Clock::now() + env.accessGrace) : Clock::now();
    std::vector<EngineEvent> results(paths.size());
    EventRelay relay(reporter, [&](const EngineEvent& event) {
        results[event.index] = event;
        reporter.EndBar(event.index, DescribeOutcome(event.outcome).barWord);
        // With --json each result goes out as soon as it is known.
        if (options.json) reporter.Result(event, ResultForm::Message);
    });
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
    CLI::App app{
        "Updates the firmware of the Velmor Tarnwick for Zandrel accessory to the release "
        "built in (" +
            FormatVersion(FIRMWARE_FILE_VERSION) + ").",
        "tarnwick-updater-cli"};
    app.set_version_flag("--version", std::string("tarnwick-updater-cli ") + TARNWICK_VERSION +
                                          "\nBuilt-in release " +
                                          FormatVersion(FIRMWARE_FILE_VERSION));
    app.require_subcommand(1);

    CLI::App* list = app.add_subcommand("list", "List the attached accessories and their versions");
    list->add_flag("--json", options.json, "One JSON object per line");

    // update's and verify's options of which accessory and how long to wait for it.
    struct Targeting {
        CLI::Option* device = nullptr;
        CLI::Option* wait = nullptr;
    };
    std::vector<std::string> waitValue;
    const auto target = [&](CLI::App* verb, const std::string& doing) {
        Targeting made;
        made.device =
            verb->add_option("--device", options.device, doing + " the accessory at PATH only")
                ->option_text("PATH");
        CLI::Option* all = verb->add_flag("--all", options.all,
                                          doing + " every attached accessory at the same time");
        made.device->excludes(all);
        made.wait = verb->add_option("--wait", waitValue,
                                     "Wait for an accessory to be plugged in, at most SECONDS "
                                     "(no limit without a value)")
                        ->expected(0, 1)
                        ->option_text("[=SECONDS]");
        verb->add_flag("--json", options.json, "One JSON object per line");
        return made;
    };

    CLI::App* update = app.add_subcommand(
        "update", "Install the built-in release on the attached accessory (or accessories)");
    update->add_flag("--force", options.force, "Install it over the same or a newer version too");
    const Targeting updateTarget = target(update, "Update");

    CLI::App* verify = app.add_subcommand(
        "verify",
        "Tell whether the attached accessory (or accessories) holds the built-in release, block by "
        "block, without writing anything");
    const Targeting verifyTarget = target(verify, "Verify");

    CLI::App* watch = app.add_subcommand(
        "watch",
        "Update each accessory once as it is plugged in, several at a time, until Ctrl+C: for "
        "production lines and repair benches");
    CLI::Option* watchForce = watch->add_flag("--force", options.force,
                                              "Install it over the same or a newer version too");
    bool watchVerify = false;
    watch
        ->add_flag("--verify", watchVerify,
                   "Verify each accessory instead of updating it (a line's last station); never "
                   "writes")
        ->excludes(watchForce);
    watch
        ->add_option("--count", options.count,
                     "End once N accessories have been handled (1 or more)")
        ->check(CLI::Range(1u, 1000000000u))
        ->option_text("N");
    watch->add_flag("--json", options.json,
                    "One JSON object per line, and a summary line at the end");

    try {
        // CLI11 takes a vector of arguments last first (it pops them off the back).
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        const Targeting& targeting = verify->parsed() ? verifyTarget : updateTarget;
        if (verify->parsed() || watchVerify) options.verb = Verb::Verify;
        if (targeting.device->count() > 0 && options.device.empty())
            throw CLI::ValidationError("--device", "needs a path");
        options.wait = targeting.wait->count() > 0;
        // Without a value CLI11 gives one empty string.
        if (options.wait && !waitValue.empty() && !waitValue.front().empty()) {
            const std::string& text = waitValue.front();
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 1e9)
                throw CLI::ValidationError("--wait",
                                           "SECONDS must be a number of seconds, 0 or more");
            options.waitSeconds = seconds;
        }
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, env.out, env.err);
        return code == 0 ? EXIT_DONE : EXIT_USAGE;
    }

    // A tool that is never interrupted still waits the same way.
    Interruption never;
    CliEnvironment active = env;
    if (active.interruption == nullptr) active.interruption = &never;
    Reporter reporter(active.out, active.err, options.json, active.terminal);
    if (list->parsed()) return RunList(options, active, reporter);
    if (watch->parsed())
        return RunWatch({.verb = options.verb, .force = options.force, .count = options.count},
                        active, reporter);
    return RunVerb(options, active, reporter);
}

}  // namespace tarnwick::cli
