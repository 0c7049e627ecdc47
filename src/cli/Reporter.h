// What the tool prints, from every accessory's thread: progress bars on a terminal, JSON lines
// with --json, and the accessories' results.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "update/AccessoryEngine.h"

namespace tarnwick::cli {

// How a result is written without --json.
enum class ResultForm {
    Message,          // the message, on out when it is a success and on err when not
    PrefixedMessage,  // the same after "PATH: "
    StationLine,      // the watch's line on out: path, word and message, tab-separated
};

class Reporter {
  public:
    Reporter(std::ostream& out, std::ostream& err, bool json, bool terminal)
        : m_Out(out), m_Err(err), m_Json(json), m_Bars(terminal && !json) {}

    bool Json() const { return m_Json; }
    std::ostream& Out() { return m_Out; }
    std::ostream& Err() { return m_Err; }

    // One bar of steps per path, all at 0, numbered from 0 (on a terminal without --json; else
    // nothing).
    void BeginBars(const std::vector<std::string>& paths, int steps);
    // A Progress event: the JSON line with --json, else its bar (on a terminal).
    void Progress(const EngineEvent& event);
    // Its handling ended: the bar keeps where it stopped, with a word on how it ended.
    void EndBar(std::size_t index, const std::string& word);
    // A line on the error stream, from any thread; on a terminal, above the bars.
    void Note(const std::string& text);
    // One accessory's result, from its Ended event: the JSON line with --json, else in form. The
    // one place where update's, verify's and the watch's result lines are written.
    void Result(const EngineEvent& event, ResultForm form);

    // The watch, where accessories come and go: a bar of steps at 0 for accessory index, below the
    // others (on a terminal without --json; else nothing).
    void AddBar(std::size_t index, const std::string& path, int steps);
    // A line on out, from any thread; on a terminal, above the bars.
    void Line(const std::string& text);

  private:
    struct Bar {
        std::size_t index = 0;
        std::string label;
        int step = 0;
        int steps = 0;
        std::string word;
    };
    Bar* FindBar(std::size_t index);
    void DrawBars();
    // Takes the bars off the screen, for a line to be written where they were.
    void ClearBars();

    std::ostream& m_Out;
    std::ostream& m_Err;
    const bool m_Json;
    const bool m_Bars;
    std::mutex m_Mutex;
    std::vector<Bar> m_BarLines;
    std::size_t m_LinesDrawn = 0;  // lines of bars on the screen, the cursor below them
};

}  // namespace tarnwick::cli
