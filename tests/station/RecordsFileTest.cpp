// The records file alone: a line cut short earlier never runs into the next record, one file a day
// in a folder made when missing, the default folder from the environment, and a process killed
// again and again while it appends leaves every record it wrote whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "TempFolder.h"
#include "control/RecordsFile.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordsFile, ALineLeftCutShortNeverRunsIntoTheNextRecord) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "{\"a\":1}\n{\"a\":2}\n"},
        {"{\"z\":0}\n", "{\"z\":0}\n{\"a\":1}\n{\"a\":2}\n"},
        {"{\"z\":0}\n{\"cut", "{\"z\":0}\n{\"cut\n{\"a\":1}\n{\"a\":2}\n"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        test::TempFolder folder;
        const auto file = folder.path / "records.jsonl";
        if (*before != '\0') std::ofstream(file, std::ios::binary) << before;
        {
            RecordsFile records = RecordsFile::Fixed(file);
            EXPECT_EQ(records.Append("{\"a\":1}"), "");
            EXPECT_EQ(records.Append("{\"a\":2}"), "");
        }
        EXPECT_EQ(ReadFile(file), after);
    }
}

TEST(RecordsFile, DailyFilesAreNamedAfterTheLocalDateInAFolderMadeWhenMissing) {
    test::TempFolder folder;
    const auto daily = folder.path / "state" / "tarnwick-updater";
    RecordsFile records = RecordsFile::Daily(daily);
    // Noon, local time, of two days: whatever the time zone, each its own date.
    const auto noon = [](int year, int month, int day) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = 12;
        local.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&local));
    };
    EXPECT_EQ(records.Append("one", noon(2026, 12, 31)), "");
    EXPECT_EQ(records.Append("two", noon(2026, 12, 31) + 1h), "");
    EXPECT_EQ(records.Append("three", noon(2027, 1, 1)), "");
    EXPECT_EQ(ReadFile(daily / "records-2026-12-31.jsonl"), "one\ntwo\n");
    EXPECT_EQ(ReadFile(daily / "records-2027-01-01.jsonl"), "three\n");
}

TEST(RecordsFile, TheDefaultFolderFollowsXdgStateHomeElseHome) {
    struct Case {
        std::optional<std::string> state;
        std::optional<std::string> home;
        std::string folder;
    };
    const Case cases[] = {
        {"/var/lib/bench", "/home/op", "/var/lib/bench/tarnwick-updater"},
        {std::nullopt, "/home/op", "/home/op/.local/state/tarnwick-updater"},
        {"", "/home/op", "/home/op/.local/state/tarnwick-updater"},
        {"relative/state", "/home/op", "/home/op/.local/state/tarnwick-updater"},
        {std::nullopt, std::nullopt, ""},
    };
    const auto keep = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto set = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto state = keep("XDG_STATE_HOME");
    const auto home = keep("HOME");
    for (const Case& c : cases) {
        set("XDG_STATE_HOME", c.state);
        set("HOME", c.home);
        EXPECT_EQ(DefaultRecordsFolder().string(), c.folder)
            << c.state.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
    set("XDG_STATE_HOME", state);
    set("HOME", home);
}

TEST(RecordsFile, AProcessKilledWhileItAppendsLeavesEveryRecordItWroteWhole) {
    test::TempFolder folder;
    const auto file = folder.path / "records.jsonl";
    // Lines long enough to take a while each, killed at moments spread over the writes.
    const std::string line = "{\"path\":\"" + std::string(3000, 'x') + "\"}";
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordsFile records = RecordsFile::Fixed(file);
            for (;;)
                if (!records.Append(line).empty()) _exit(1);
        }
        // Once it writes (a slow machine starts it late), at a moment spread over its writes.
        const auto start = std::chrono::steady_clock::now();
        const auto before = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
        while ((std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0) == before &&
               std::chrono::steady_clock::now() - start < 20s)
            std::this_thread::sleep_for(100us);
        std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 700));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // Each line is a whole record, or the start of the one being written when the kill came (the
    // kernel may end a write between two pages then), never two run together.
    const std::string text = ReadFile(file);
    std::istringstream lines(text);
    int whole = 0, cut = 0;
    for (std::string read; std::getline(lines, read);) {
        if (read == line)
            ++whole;
        else if (line.compare(0, read.size(), read) == 0)
            ++cut;
        else
            ADD_FAILURE() << "line " << whole + cut << " is no record: " << read.substr(0, 80);
    }
    EXPECT_GE(whole, 20);
    EXPECT_LE(cut, 20);
}

}  // namespace
}  // namespace tarnwick
