/*
 * Spawns a program as a child process and reads back the files it writes in the work folder. The
 * constructor fixes the three paths and starts the child; each later read opens its file afresh,
 * so it sees what has been written so far and still works once the child has ended. m_Pid carries
 * the state: positive while there is a child to signal and reap, -1 when the spawn failed or Stop
 * has reaped it. Output paths also go into a process-wide list, so EveryPlace can report on
 * children whose objects are already destroyed.
 */
#include "AccessoryProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnwick::e2e {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Two digits make a byte, and an odd last digit is dropped: "0A1" gives only 0x0A.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The standard outputs of the accessories started so far.
std::vector<std::string>& StartedOutputs() {
    static std::vector<std::string> outputs;
    return outputs;
}

std::vector<std::string> PlacesIn(const std::string& output) {
    // "virtual-accessory: LABEL created HID_PHYS=PHYS ..."
    std::vector<std::string> places;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string who, label, what, phys;
        // A line with fewer than four fields, or another third word, is passed over. The 9 below
        // is the length of "HID_PHYS=", so "HID_PHYS=usb-1" leaves "usb-1".
        if (fields >> who >> label >> what >> phys && what == "created" &&
            phys.starts_with("HID_PHYS="))
            places.push_back(label + " " + phys.substr(9));
    }
    return places;
}

}  // namespace

std::vector<std::string> EveryPlace() {
    std::vector<std::string> places;
    for (const std::string& output : StartedOutputs())
        for (std::string& place : PlacesIn(ReadFile(output))) places.push_back(std::move(place));
    return places;
}

double MonotonicSeconds(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double MonotonicNow() {
    return MonotonicSeconds(std::chrono::steady_clock::now());
}

AccessoryProcess::AccessoryProcess(const std::string& program, const std::string& workDir,
                                   const std::string& name, const std::vector<std::string>& options,
                                   bool keepLog)
    : m_LogPath(workDir + "/" + name + ".log"),
      m_FlashPath(workDir + "/" + name + ".flash"),
      m_OutputPath(workDir + "/" + name + ".out") {
    std::vector<std::string> arguments{program, "--flash", m_FlashPath};
    if (keepLog) arguments.insert(arguments.end(), {"--log", m_LogPath});
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must not change or go away before
    // the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_OutputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and takes program as a path,
    // with no search of PATH. On failure m_Pid keeps its -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        m_Pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    StartedOutputs().push_back(m_OutputPath);
}

AccessoryProcess::~AccessoryProcess() {
    // After Stop there is nothing left to reap, and the old pid may by then belong to another
    // process.
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
}

void AccessoryProcess::Signal(int signal) const {
    if (m_Pid > 0) kill(m_Pid, signal);
}

bool AccessoryProcess::Stop(std::chrono::milliseconds limit) {
    if (m_Pid <= 0) return false;
    kill(m_Pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    while (waitpid(m_Pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_Pid = -1;
    // A child that SIGTERM itself killed has not exited in this sense, so it gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<AccessoryEvent> AccessoryProcess::Events() const {
    std::vector<AccessoryEvent> events;
    std::istringstream lines(ReadFile(m_LogPath));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        AccessoryEvent event;
        std::string hex;
        // A line without a number and two words is skipped; the bytes are optional, so "12.5
        // accessory open" gives an event with none.
        if (!(fields >> event.time >> event.device >> event.what)) continue;
        if (fields >> hex) event.bytes = FromHex(hex);
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<std::uint8_t> AccessoryProcess::Flash() const {
    const std::string flash = ReadFile(m_FlashPath);
    return {flash.begin(), flash.end()};
}

std::string AccessoryProcess::Output() const {
    return ReadFile(m_OutputPath);
}

std::vector<std::string> AccessoryProcess::Places() const {
    return PlacesIn(Output());
}

}  // namespace tarnwick::e2e
