// What the tool prints, from every accessory's thread: progress bars on a terminal, JSON lines
// with --json, and the accessories' results.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::cli {

// A JSON string literal of text (quotes included).
std::string JsonString(const std::string& text);

class Reporter {
  public:
    Reporter(std::ostream& out, std::ostream& err, bool json, bool terminal)
        : m_Out(out), m_Err(err), m_Json(json), m_Bars(terminal && !json) {}

    bool Json() const { return m_Json; }
    std::ostream& Out() { return m_Out; }
    std::ostream& Err() { return m_Err; }

    // One bar per path, all at 0, numbered from 0 (on a terminal without --json; else nothing).
    void BeginBars(const std::vector<std::string>& paths);
    // The update of accessory index has done step of steps.
    void Progress(std::size_t index, const std::string& path, int step, int steps);
    // Its update ended: the bar keeps where it stopped, with a word on how it ended.
    void EndBar(std::size_t index, const std::string& word);
    // A line on the error stream, from any thread; on a terminal, above the bars.
    void Note(const std::string& text);
    // One accessory's result: a JSON line with --json, else the message on out when ok and on
    // err when not, after "PATH: " when prefixed.
    void Result(const std::string& path, bool ok, int code, const std::string& message,
                bool prefixed);

    // The watch, where accessories come and go: a bar at 0 for accessory index, below the others
    // (on a terminal without --json; else nothing).
    void AddBar(std::size_t index, const std::string& path);
    // Its handling ended: its bar goes, and line is written on out, above the bars still there.
    void EndWithLine(std::size_t index, const std::string& line);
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
