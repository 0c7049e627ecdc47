#include "cli/Station.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Accessory.h"
#include "cli/Interruption.h"
#include "device/Protocol.h"

namespace tarnwick::cli {
namespace {

using Clock = std::chrono::steady_clock;

const char* const WATCHING_TEXT =
    "Watching for accessories: plug them in, one after another or several at once. Ctrl+C ends "
    "the watch.";
const char* const FINISHING_TEXT =
    "Interrupted: the accessories being handled are finished first, then the watch ends";

// What a result line says became of an accessory, from its code.
const char* Outcome(int code) {
    switch (code) {
        case EXIT_DONE:
            return "updated";
        case EXIT_NOTHING_TO_DO:
            return "already current";
        case EXIT_NO_ACCESS:
            return "no access";
        default:
            return "failed";
    }
}

// A message on one line: its line breaks become spaces.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// One plug-in of an accessory at a path: the thread that handles it, and then holds it for as
// long as it stays plugged in.
struct PlugIn {
    std::string path;
    std::size_t index = 0;   // in order of plug-in, for the bars
    Clock::time_point seen;  // when a search first listed it
    std::thread thread;
    bool heldUntilGone = false;      // its handle failed: the accessory is gone. Set before ended.
    std::atomic<bool> ended{false};  // its thread has nothing more to do
};

class Station {
  public:
    Station(const WatchOptions& options, CliEnvironment& env, Reporter& reporter)
        : m_Options(options), m_Env(env), m_Reporter(reporter), m_Interruption(*env.interruption) {}

    int Run();

  private:
    // No accessory is taken up any more: Ctrl+C, or as many taken up as --count asks.
    bool Closing() const {
        return m_Interruption.Raised() || (m_Options.count > 0 && m_Started >= m_Options.count);
    }
    void Search();
    void Handle(PlugIn& plugIn);
    void Report(const Result& result, std::size_t index);

    const WatchOptions m_Options;
    CliEnvironment& m_Env;
    Reporter& m_Reporter;
    Interruption& m_Interruption;
    std::mutex m_HidLock;  // enumerations and opens, through any accessory's backend or ours
    // The watch's own thread only.
    std::list<PlugIn> m_PlugIns;
    std::size_t m_Started = 0;
    // Shared with the accessories' threads.
    std::atomic<std::size_t> m_Handled{0};
    std::atomic<bool> m_LetGo{false};  // the watch ends: held accessories are let go
    std::mutex m_CountsMutex;
    int m_Updated = 0;
    int m_Current = 0;
    int m_Failed = 0;
};

int Station::Run() {
    if (m_Env.terminal && !m_Reporter.Json()) m_Reporter.Note(WATCHING_TEXT);
    bool told = false;
    auto nextSearch = Clock::now();
    for (;;) {
        if (!Closing() && Clock::now() >= nextSearch) {
            Search();
            nextSearch = Clock::now() + m_Env.searchInterval;
        }
        const std::size_t handled = m_Handled;
        if (Closing() && handled == m_Started) break;
        const bool raised = m_Interruption.Raised();
        if (raised && !told) {
            told = true;
            m_Reporter.Note(FINISHING_TEXT);
        }
        // Until the next search, a handling ends, or Ctrl+C; once closing, no more searches.
        m_Interruption.WaitUntil(Closing() ? Clock::time_point::max() : nextSearch, [&] {
            return m_Interruption.Raised() != raised || m_Handled != handled;
        });
    }

    m_LetGo = true;
    m_Interruption.Wake();
    for (PlugIn& plugIn : m_PlugIns)
        if (plugIn.thread.joinable()) plugIn.thread.join();

    std::lock_guard lock(m_CountsMutex);
    if (m_Reporter.Json()) {
        m_Reporter.Line("{\"event\":\"summary\",\"updated\":" + std::to_string(m_Updated) +
                        ",\"current\":" + std::to_string(m_Current) +
                        ",\"failed\":" + std::to_string(m_Failed) + "}");
    } else {
        m_Reporter.Line(std::to_string(m_Updated) + " updated, " + std::to_string(m_Current) +
                        " already current, " + std::to_string(m_Failed) + " failed");
    }
    return m_Failed > 0 ? EXIT_UPDATE_FAILED : EXIT_DONE;
}

void Station::Search() {
    std::vector<std::string> listed;
    {
        std::lock_guard lock(m_HidLock);
        listed = m_Env.backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
    }
    const auto isListed = [&listed](const std::string& path) {
        return std::find(listed.begin(), listed.end(), path) != listed.end();
    };
    // A path is taken up again once the accessory handled there is gone: its handle failed, or,
    // when there was none to hold (no access, gone before it could be opened), a search did not
    // list the path. An accessory unplugged and plugged in again between two searches keeps its
    // path; its held handle has failed meanwhile all the same.
    for (auto it = m_PlugIns.begin(); it != m_PlugIns.end();) {
        if (it->ended && (it->heldUntilGone || !isListed(it->path))) {
            it->thread.join();
            it = m_PlugIns.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& path : listed) {
        if (Closing()) break;
        const bool taken = std::any_of(m_PlugIns.begin(), m_PlugIns.end(),
                                       [&path](const PlugIn& p) { return p.path == path; });
        if (taken) continue;
        PlugIn& plugIn = m_PlugIns.emplace_back();
        plugIn.path = path;
        plugIn.index = m_Started++;
        plugIn.seen = Clock::now();
        plugIn.thread = std::thread([this, &plugIn] { Handle(plugIn); });
    }
}

void Station::Handle(PlugIn& plugIn) {
    bool gone = false;
    {
        Accessory accessory(m_Env, m_HidLock, m_Reporter, plugIn.path, plugIn.index);
        m_Reporter.AddBar(plugIn.index, plugIn.path);
        // Once begun, a handling runs to its end, Ctrl+C or not. A denied open is tried again for
        // a while: udev may give access to a new node a moment after it appears.
        accessory.Identify(plugIn.seen + m_Env.accessGrace, m_Env.timing.monitor.probeInterval,
                           false);
        if (accessory.GetResult().phase == Phase::Ready)
            accessory.Update({.allowReinstall = m_Options.force, .allowOlder = m_Options.force});
        Report(accessory.GetResult(), plugIn.index);
        ++m_Handled;
        m_Interruption.Wake();

        // Held and probed as the dialog's monitor does, until it is unplugged or the watch ends.
        while (accessory.Holds()) {
            const bool letGo =
                m_Interruption.WaitUntil(Clock::now() + m_Env.timing.monitor.probeInterval,
                                         [this] { return m_LetGo.load(); });
            if (letGo) break;
            if (!accessory.Probe()) {
                gone = true;
                break;
            }
        }
    }
    plugIn.heldUntilGone = gone;
    plugIn.ended = true;
    m_Interruption.Wake();
}

void Station::Report(const Result& result, std::size_t index) {
    {
        std::lock_guard lock(m_CountsMutex);
        if (result.code == EXIT_DONE)
            ++m_Updated;
        else if (result.code == EXIT_NOTHING_TO_DO)
            ++m_Current;
        else
            ++m_Failed;
    }
    if (m_Reporter.Json())
        m_Reporter.Result(result.path, result.code == EXIT_DONE, result.code, result.message, true);
    else
        m_Reporter.EndWithLine(
            index, result.path + '\t' + Outcome(result.code) + '\t' + OneLine(result.message));
}

}  // namespace

int RunWatch(const WatchOptions& options, CliEnvironment& env, Reporter& reporter) {
    return Station(options, env, reporter).Run();
}

}  // namespace tarnwick::cli
