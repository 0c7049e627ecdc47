// Whether the window system that Qt would show the window on can be reached, asked before the
// QApplication is built: Qt ends the program with an abort when no platform it tries can start.
#pragma once

#include <string>

namespace tarnwick {

struct DisplayCheck {
    bool reachable = true;
    std::string display;  // the display that could not be opened, for the message
};

// Follows Qt's choice of platforms on X11 and Wayland systems (the -platform argument, else
// QT_QPA_PLATFORM, else Wayland in a Wayland session and X11): X11 is reachable when an X server
// answers on the display named by -display or DISPLAY, Wayland when its socket takes a
// connection. Any other platform (offscreen, eglfs...) counts as reachable.
DisplayCheck CheckDisplay(int argc, char* argv[]);

}  // namespace tarnwick
