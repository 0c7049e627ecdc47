#include "control/RecordsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "control/Texts.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick {
namespace {

std::string Reason(int error) {
    return std::generic_category().message(error);
}

#if defined(_WIN32)
int OpenForAppend(const std::filesystem::path& file) {
    return _wopen(file.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
// The file's last byte, or EOF when it is empty or cannot be read.
int LastByte(int fd) {
    const __int64 size = _lseeki64(fd, 0, SEEK_END);
    if (size <= 0 || _lseeki64(fd, size - 1, SEEK_SET) < 0) return EOF;
    unsigned char byte = 0;
    return _read(fd, &byte, 1) == 1 ? byte : EOF;
}
bool WriteWhole(int fd, const std::string& text) {
    return _write(fd, text.data(), static_cast<unsigned>(text.size())) ==
           static_cast<int>(text.size());
}
bool Sync(int fd) {
    return _commit(fd) == 0;
}
void CloseFd(int fd) {
    _close(fd);
}
// NTFS keeps a new file's name with the file's own metadata: nothing more to sync.
void SyncFolderOf(const std::filesystem::path&) {}
#else
int OpenForAppend(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}
int LastByte(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size <= 0) return EOF;
    unsigned char byte = 0;
    return pread(fd, &byte, 1, status.st_size - 1) == 1 ? byte : EOF;
}
bool WriteWhole(int fd, const std::string& text) {
    // One write of the whole line: a process killed around it leaves all of it or none.
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}
bool Sync(int fd) {
    return fsync(fd) == 0;
}
void CloseFd(int fd) {
    ::close(fd);
}
// A file just made is found again after a crash only once its folder's entry is on the disk too.
void SyncFolderOf(const std::filesystem::path& file) {
    const int folder = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);
    ::close(folder);
}
#endif

}  // namespace

RecordsFile RecordsFile::Fixed(std::filesystem::path file) {
    return RecordsFile(std::move(file), false);
}

RecordsFile RecordsFile::Daily(std::filesystem::path folder) {
    return RecordsFile(std::move(folder), true);
}

RecordsFile::RecordsFile(RecordsFile&& other) noexcept
    : m_Path(std::move(other.m_Path)),
      m_Daily(other.m_Daily),
      m_OpenPath(std::move(other.m_OpenPath)),
      m_Fd(other.m_Fd),
      m_NeedsBreak(other.m_NeedsBreak) {
    other.m_Fd = -1;
}

RecordsFile::~RecordsFile() {
    CloseFile();
}

std::filesystem::path RecordsFile::FileAt(std::chrono::system_clock::time_point now) const {
    if (!m_Daily) return m_Path;
    const std::time_t whole = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    char name[48];
    std::snprintf(name, sizeof name, "records-%04d-%02d-%02d.jsonl", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday);
    return m_Path / name;
}

std::string RecordsFile::Open(const std::filesystem::path& file) {
    if (m_Daily) {
        std::error_code error;
        std::filesystem::create_directories(m_Path, error);
        if (error) return RecordsProblemText(file.string(), error.message());
    }
    std::error_code error;
    const bool existed = std::filesystem::exists(file, error);
    const int fd = OpenForAppend(file);
    if (fd < 0) return RecordsProblemText(file.string(), Reason(errno));
    if (!existed) SyncFolderOf(file);
    // A line cut short (by a crash or a full disk) is ended, so that it never runs into the
    // next record.
    const int last = LastByte(fd);
    m_NeedsBreak = last != EOF && last != '\n';
    m_Fd = fd;
    m_OpenPath = file;
    return {};
}

void RecordsFile::CloseFile() {
    if (m_Fd >= 0) CloseFd(m_Fd);
    m_Fd = -1;
    m_OpenPath.clear();
}

std::string RecordsFile::Append(const std::string& line,
                                std::chrono::system_clock::time_point now) {
    const std::filesystem::path file = FileAt(now);
    if (m_Fd < 0 || file != m_OpenPath) {
        CloseFile();
        if (std::string problem = Open(file); !problem.empty()) return problem;
    }
    const std::string text = (m_NeedsBreak ? "\n" : "") + line + "\n";
    errno = 0;
    if (!WriteWhole(m_Fd, text)) {
        // ENOSPC, EIO... or a part written: the file is opened anew, and checked, next time.
        const int error = errno != 0 ? errno : ENOSPC;
        CloseFile();
        return RecordsProblemText(file.string(), Reason(error));
    }
    m_NeedsBreak = false;
    if (!Sync(m_Fd)) {
        const int error = errno;
        CloseFile();
        return RecordsProblemText(file.string(), Reason(error));
    }
    return {};
}

std::filesystem::path DefaultRecordsFolder() {
#if defined(_WIN32)
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') return {};
    return std::filesystem::path(local) / L"Velmor" / L"Tarnwick Updater";
#else
    const char* state = std::getenv("XDG_STATE_HOME");
    // The XDG rule: a relative path is to be ignored.
    if (state != nullptr && state[0] == '/')
        return std::filesystem::path(state) / "tarnwick-updater";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return std::filesystem::path(home) / ".local" / "state" / "tarnwick-updater";
#endif
}

}  // namespace tarnwick
