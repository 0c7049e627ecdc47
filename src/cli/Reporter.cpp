#include "cli/Reporter.h"

#include <algorithm>
#include <cstdio>

#include "control/EventWriters.h"
#include "control/Language.h"
#include "control/Outcomes.h"

namespace tarnwick::cli {
namespace {

// Long paths (Windows gives about a hundred characters) lose their middle, so that a bar fits on
// one line of a terminal and the redraw moves over whole lines.
std::string Label(const std::string& path) {
    constexpr std::size_t LIMIT = 36;
    if (path.size() <= LIMIT) return path;
    return path.substr(0, 16) + "..." + path.substr(path.size() - (LIMIT - 19));
}

// Characters between a bar's brackets, whatever the number of steps.
constexpr int BAR_WIDTH = 25;

}  // namespace

void Reporter::BeginBars(const std::vector<std::string>& paths, int steps) {
    if (!m_Bars) return;
    std::lock_guard lock(m_Mutex);
    m_BarLines.clear();
    for (std::size_t i = 0; i < paths.size(); ++i)
        m_BarLines.push_back({i, Label(paths[i]), 0, steps, ""});
    DrawBars();
}

void Reporter::AddBar(std::size_t index, const std::string& path, int steps) {
    if (!m_Bars) return;
    std::lock_guard lock(m_Mutex);
    m_BarLines.push_back({index, Label(path), 0, steps, ""});
    DrawBars();
}

Reporter::Bar* Reporter::FindBar(std::size_t index) {
    const auto found = std::find_if(m_BarLines.begin(), m_BarLines.end(),
                                    [index](const Bar& bar) { return bar.index == index; });
    return found == m_BarLines.end() ? nullptr : &*found;
}

void Reporter::Progress(const EngineEvent& event) {
    std::lock_guard lock(m_Mutex);
    if (m_Json) {
        m_Out << EventJson(event) << '\n' << std::flush;
        return;
    }
    Bar* bar = m_Bars ? FindBar(event.index) : nullptr;
    if (bar == nullptr) return;
    bar->step = event.step;
    bar->steps = event.steps;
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
        const int filled = bar.steps > 0 ? bar.step * BAR_WIDTH / bar.steps : 0;
        m_Out << '\r' << bar.label << " [" << std::string(filled, '#')
              << std::string(BAR_WIDTH - filled, '.') << "] " << bar.step << '/' << bar.steps;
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

void Reporter::Result(const EngineEvent& event, ResultForm form) {
    std::lock_guard lock(m_Mutex);
    if (m_Json) {
        m_Out << EventJson(event) << '\n' << std::flush;
        return;
    }
    if (form == ResultForm::StationLine) {
        // Its bar goes, and the line is written above the bars still there.
        ClearBars();
        std::erase_if(m_BarLines, [&event](const Bar& bar) { return bar.index == event.index; });
        m_Out << EventText(event) << '\n';
        DrawBars();
        return;
    }
    const OutcomeEntry entry = DescribeOutcome(event.outcome, UserCatalog());
    std::ostream& stream = entry.exitCode == EXIT_DONE ? m_Out : m_Err;
    if (form == ResultForm::PrefixedMessage) stream << event.path << ": ";
    stream << entry.message.text << '\n' << std::flush;
}

}  // namespace tarnwick::cli
