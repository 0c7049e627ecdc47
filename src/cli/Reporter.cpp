#include "cli/Reporter.h"

#include <algorithm>
#include <cstdio>

#include "control/UpdaterState.h"

namespace tarnwick::cli {
namespace {

// Long paths (Windows gives about a hundred characters) lose their middle, so that a bar fits on
// one line of a terminal and the redraw moves over whole lines.
std::string Label(const std::string& path) {
    constexpr std::size_t LIMIT = 36;
    if (path.size() <= LIMIT) return path;
    return path.substr(0, 16) + "..." + path.substr(path.size() - (LIMIT - 19));
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

void Reporter::BeginBars(const std::vector<std::string>& paths) {
    if (!m_Bars) return;
    std::lock_guard lock(m_Mutex);
    m_BarLines.clear();
    for (std::size_t i = 0; i < paths.size(); ++i)
        m_BarLines.push_back({i, Label(paths[i]), 0, PROGRESS_RANGE, ""});
    DrawBars();
}

void Reporter::AddBar(std::size_t index, const std::string& path) {
    if (!m_Bars) return;
    std::lock_guard lock(m_Mutex);
    m_BarLines.push_back({index, Label(path), 0, PROGRESS_RANGE, ""});
    DrawBars();
}

Reporter::Bar* Reporter::FindBar(std::size_t index) {
    const auto found = std::find_if(m_BarLines.begin(), m_BarLines.end(),
                                    [index](const Bar& bar) { return bar.index == index; });
    return found == m_BarLines.end() ? nullptr : &*found;
}

void Reporter::Progress(std::size_t index, const std::string& path, int step, int steps) {
    std::lock_guard lock(m_Mutex);
    if (m_Json) {
        m_Out << "{\"event\":\"progress\",\"path\":" << JsonString(path) << ",\"step\":" << step
              << ",\"steps\":" << steps << "}\n"
              << std::flush;
        return;
    }
    Bar* bar = m_Bars ? FindBar(index) : nullptr;
    if (bar == nullptr) return;
    bar->step = step;
    bar->steps = steps;
    DrawBars();
}

void Reporter::EndBar(std::size_t index, const std::string& word) {
    if (!m_Bars) return;
    std::lock_guard lock(m_Mutex);
    Bar* bar = FindBar(index);
    if (bar == nullptr) return;
    bar->word = word;
    DrawBars();
}

void Reporter::EndWithLine(std::size_t index, const std::string& line) {
    std::lock_guard lock(m_Mutex);
    ClearBars();
    std::erase_if(m_BarLines, [index](const Bar& bar) { return bar.index == index; });
    m_Out << line << '\n';
    DrawBars();
}

void Reporter::Line(const std::string& text) {
    std::lock_guard lock(m_Mutex);
    ClearBars();
    m_Out << text << '\n';
    DrawBars();
}

void Reporter::DrawBars() {
    // Back to the first bar, then every bar over its old line, and whatever was below cleared.
    const std::size_t drawnBefore = m_LinesDrawn;
    if (m_LinesDrawn > 0) m_Out << "\x1b[" << m_LinesDrawn << "A";
    for (const Bar& bar : m_BarLines) {
        const int filled = bar.steps > 0 ? bar.step * 25 / bar.steps : 0;
        m_Out << '\r' << bar.label << " [" << std::string(filled, '#')
              << std::string(25 - filled, '.') << "] " << bar.step << '/' << bar.steps;
        if (!bar.word.empty()) m_Out << ' ' << bar.word;
        m_Out << "\x1b[K\n";
    }
    if (m_BarLines.size() < drawnBefore) m_Out << "\r\x1b[J";
    m_Out << std::flush;
    m_LinesDrawn = m_BarLines.size();
}

void Reporter::ClearBars() {
    if (m_LinesDrawn == 0) return;
    m_Out << "\x1b[" << m_LinesDrawn << "A\r\x1b[J" << std::flush;
    m_LinesDrawn = 0;
}

void Reporter::Note(const std::string& text) {
    std::lock_guard lock(m_Mutex);
    // Out and err share the terminal: the bars make room, and come back below the note.
    const bool bars = m_LinesDrawn > 0;
    ClearBars();
    m_Err << text << '\n' << std::flush;
    if (bars) DrawBars();
}

void Reporter::Result(const std::string& path, bool ok, int code, const std::string& message,
                      bool prefixed) {
    std::lock_guard lock(m_Mutex);
    if (m_Json) {
        m_Out << "{\"event\":\"result\",\"path\":" << JsonString(path)
              << ",\"ok\":" << (ok ? "true" : "false") << ",\"code\":" << code
              << ",\"message\":" << JsonString(message) << "}\n"
              << std::flush;
        return;
    }
    std::ostream& stream = ok ? m_Out : m_Err;
    if (prefixed) stream << path << ": ";
    stream << message << '\n' << std::flush;
}

}  // namespace tarnwick::cli
