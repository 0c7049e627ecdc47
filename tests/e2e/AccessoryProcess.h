// The virtual accessory as a child process of a test: started with its options, signalled,
// stopped, and its log and flash read back afterwards.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::e2e {

// One line of the accessory's log.
struct AccessoryEvent {
    double time = 0;     // CLOCK_MONOTONIC seconds, as std::chrono::steady_clock counts here
    std::string device;  // "accessory" or "decoy-VVVV:PPPP"
    std::string what;    // created, start, open, close, out, in, unplugged, ...
    std::vector<std::uint8_t> bytes;
};

class AccessoryProcess {
  public:
    // Starts program with options, its log (when keepLog), flash and standard output in files
    // named after name in workDir.
    AccessoryProcess(const std::string& program, const std::string& workDir,
                     const std::string& name, const std::vector<std::string>& options,
                     bool keepLog = true);
    ~AccessoryProcess();
    AccessoryProcess(const AccessoryProcess&) = delete;
    AccessoryProcess& operator=(const AccessoryProcess&) = delete;

    bool Running() const { return m_Pid > 0; }
    void Signal(int signal) const;
    // Asks it to end (SIGTERM) and waits; true when it ended by itself with status 0.
    bool Stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

    std::vector<AccessoryEvent> Events() const;
    std::vector<std::uint8_t> Flash() const;
    std::string Output() const;
    // Where the kernel put each device it plugged in: "LABEL HID_PHYS", in the order plugged.
    std::vector<std::string> Places() const;

  private:
    pid_t m_Pid = -1;
    std::string m_LogPath;
    std::string m_FlashPath;
    std::string m_OutputPath;
};

// The places of the devices of every accessory started by this process so far (Places()).
std::vector<std::string> EveryPlace();

// Seconds on the clock that the accessory's log uses.
double MonotonicNow();
double MonotonicSeconds(std::chrono::steady_clock::time_point time);

}  // namespace tarnwick::e2e
