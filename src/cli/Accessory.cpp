#include "cli/Accessory.h"

#include <algorithm>
#include <thread>

#include "cli/Interruption.h"
#include "control/Texts.h"

namespace tarnwick::cli {

const char* const NO_ACCESS_HINT =
    "the accessory is there but cannot be opened: its udev rule (70-tarnwick-updater.rules, "
    "installed by the tarnwick-updater package) is missing or was not applied. Install it, unplug "
    "the accessory and plug it in again; see Troubleshooting in "
    "/usr/share/doc/tarnwick-updater/README.md";
const char* const GONE_TEXT = "the accessory could not be opened (gone, or in use elsewhere)";
const char* const GONE_BEFORE_UPDATE_TEXT = "the accessory went away before its update began";

namespace {

int CodeOf(UpdateResult result) {
    switch (result) {
        case UpdateResult::Ok:
            return EXIT_DONE;
        case UpdateResult::VersionHigher:
        case UpdateResult::VersionEqual:
            return EXIT_NOTHING_TO_DO;
        default:
            return EXIT_UPDATE_FAILED;
    }
}

}  // namespace

Accessory::Accessory(CliEnvironment& env, std::mutex& hidLock, Reporter& reporter, std::string path,
                     std::size_t index)
    : m_Env(env),
      m_Reporter(reporter),
      m_Path(std::move(path)),
      m_Index(index),
      m_Backend(env.backend, hidLock, m_Path),
      m_View([this](const UpdaterState& state) { OnState(state); }),
      m_Controller(m_Backend, m_View, env.timing) {
    m_Result.path = m_Path;
}

void Accessory::Identify(Clock::time_point retryUntil, Clock::duration retryInterval,
                         bool interruptible) {
    for (;;) {
        m_Controller.Monitor().RunPass();
        m_View.Pump();
        const Phase phase = m_Controller.State().phase;
        if (phase == Phase::Ready || phase == Phase::NotAccessory) break;
        const auto now = Clock::now();
        if (now >= retryUntil) break;
        const auto pause = std::min<Clock::duration>(retryInterval, retryUntil - now);
        if (!interruptible)
            std::this_thread::sleep_for(pause);
        else if (m_Env.interruption->Sleep(pause))
            break;
    }
    const UpdaterState& state = m_Controller.State();
    m_Result.phase = state.phase;
    switch (state.phase) {
        case Phase::Ready:
            m_Result.code = EXIT_DONE;
            m_Result.version = state.deviceVersionText;
            break;
        case Phase::NotAccessory:
            m_Result.code = EXIT_NO_ACCESSORY;
            m_Result.message = NOT_ZANDREL_TEXT;
            break;
        case Phase::NoAccess:
            m_Result.code = EXIT_NO_ACCESS;
            m_Result.message = NO_ACCESS_HINT;
            break;
        default:
            m_Result.code = EXIT_NO_ACCESSORY;
            m_Result.message = GONE_TEXT;
            break;
    }
}

void Accessory::Update(UpdateFlags flags) {
    m_Controller.Click(flags);
    m_View.Pump();
    const auto& outcome = m_Controller.State().lastOutcome;
    if (!outcome) {
        m_Result.code = EXIT_UPDATE_FAILED;
        m_Result.message = GONE_BEFORE_UPDATE_TEXT;
        return;
    }
    m_Result.code = CodeOf(outcome->result);
    m_Result.message = OutcomeMessage(*outcome).text;
}

bool Accessory::Probe() {
    // A pass while nothing is held would search, and open the accessory anew.
    if (!Holds()) return false;
    m_Controller.Monitor().RunPass();
    m_View.Pump();
    return Holds();
}

void Accessory::OnState(const UpdaterState& state) {
    if (state.phase != Phase::Updating || state.progress == m_LastStep) return;
    m_LastStep = state.progress;
    if (state.progress > 0)
        m_Reporter.Progress(m_Index, m_Path, state.progress, state.progressRange);
}

}  // namespace tarnwick::cli
