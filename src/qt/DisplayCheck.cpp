#include "qt/DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The value given to a Qt option such as -platform (also --platform), or "" when not given.
std::string QtOption(int argc, char* argv[], std::string_view option) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == option || (argument.size() > 2 && argument.substr(1) == option))
            return argv[i + 1];
    }
    return "";
}

// The platform plugins Qt tries, in order (names separated by ';', arguments after ':').
std::vector<std::string> Platforms(int argc, char* argv[]) {
    std::string names = QtOption(argc, argv, "-platform");
    if (names.empty()) names = Environment("QT_QPA_PLATFORM");
    if (names.empty()) {
        std::vector<std::string> platforms;
        if (!Environment("WAYLAND_DISPLAY").empty() || Environment("XDG_SESSION_TYPE") == "wayland")
            platforms.push_back("wayland");
        platforms.push_back("xcb");
        return platforms;
    }
    std::vector<std::string> platforms;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = names.find(';', start);
        std::string name = names.substr(start, end - start);
        platforms.push_back(name.substr(0, name.find(':')));
        if (end == std::string::npos) return platforms;
        start = end + 1;
    }
}

// Asked a few times over half a second: a server that is still starting (as at the start of a
// session, or on a loaded machine) is not taken for one that is gone.
bool XServerAnswers(const std::string& display) {
    for (int attempt = 0;; ++attempt) {
        xcb_connection_t* connection =
            xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        const bool answers = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        if (answers || attempt == 2) return answers;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// The compositor's socket: WAYLAND_DISPLAY (wayland-0 by default), under XDG_RUNTIME_DIR unless
// it is a path of its own.
bool WaylandAnswers(const std::string& name) {
    std::string path = name.empty() ? "wayland-0" : name;
    if (path.front() != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

}  // namespace

DisplayCheck CheckDisplay(int argc, char* argv[]) {
    DisplayCheck check;
    check.reachable = false;
    for (const std::string& platform : Platforms(argc, argv)) {
        if (platform == "xcb") {
            std::string display = QtOption(argc, argv, "-display");
            if (display.empty()) display = Environment("DISPLAY");
            if (XServerAnswers(display)) return {};
            if (check.display.empty()) check.display = display;
        } else if (platform == "wayland" || platform.starts_with("wayland-")) {
            const std::string display = Environment("WAYLAND_DISPLAY");
            if (WaylandAnswers(display)) return {};
            if (check.display.empty()) check.display = display.empty() ? "wayland-0" : display;
        } else {
            return {};
        }
    }
    return check;
}

}  // namespace tarnwick
