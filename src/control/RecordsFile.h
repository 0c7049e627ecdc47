// Where a station keeps its records: one line per result, appended to a file and written through
// to the disk before the result is shown. Either one file named by the user, or one a day in the
// user's state folder. A process killed at any moment leaves every line that it wrote whole: each
// line goes out in one write of the whole line, synced before Append returns. Only the line being
// written at that very moment may be cut (the kernel may end a write between two pages when the
// process is killed, and a full disk takes part of one); the next append starts on a fresh line,
// so that a partial line never runs into the next record.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tarnwick {

// One user at a time: the station writes under its lock.
class RecordsFile {
  public:
    // Appends to file.
    static RecordsFile Fixed(std::filesystem::path file);
    // Appends to one file a day in folder (made when missing), named after the local date:
    // records-2026-12-16.jsonl.
    static RecordsFile Daily(std::filesystem::path folder);

    RecordsFile(RecordsFile&& other) noexcept;
    RecordsFile& operator=(RecordsFile&&) = delete;
    ~RecordsFile();

    // Appends line (without its line break) to the file of now, then flushes and syncs it. A file
    // that does not end with a line break (a partial line) gets one first. Returns an empty string
    // when the line is on the disk, else why not; the next append opens the file anew. (A line
    // written whose sync failed counts as not written: it is written again rather than lost.)
    std::string Append(const std::string& line, std::chrono::system_clock::time_point now =
                                                    std::chrono::system_clock::now());

    // The file that a line appended at now goes to.
    std::filesystem::path FileAt(std::chrono::system_clock::time_point now) const;

  private:
    RecordsFile(std::filesystem::path path, bool daily) : m_Path(std::move(path)), m_Daily(daily) {}
    std::string Open(const std::filesystem::path& file);
    void CloseFile();

    std::filesystem::path m_Path;  // the file, or the folder of the daily files
    bool m_Daily = false;
    std::filesystem::path m_OpenPath;
    int m_Fd = -1;
    bool m_NeedsBreak = false;  // the open file ends in a partial line
};

// The folder of the daily records: $XDG_STATE_HOME/tarnwick-updater (by default
// ~/.local/state/tarnwick-updater) on Linux, %LOCALAPPDATA%\Velmor\Tarnwick Updater on Windows.
// Empty when the environment names no home.
std::filesystem::path DefaultRecordsFolder();

}  // namespace tarnwick
