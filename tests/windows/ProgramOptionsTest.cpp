// The Windows program's command line, and the texts it fills in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/ProgramOptions.h"
#include "win32/WideText.h"

namespace tarnwick {
namespace {

// One row of the table: problem is the exact text ReadProgramOptions must return for the
// arguments, and expected counts only where problem is empty, so refused rows leave it as {}.
struct OptionsCase {
    std::vector<std::wstring> arguments;
    std::string problem;  // empty: accepted
    ProgramOptions expected{};
};

TEST(ProgramOptionsTest, ReadsTheStationsOptionsAndRefusesTheRest) {
    // The last row's text is split after \xc3\xbc, the UTF-8 bytes of ü, because a hex escape
    // takes in every hex digit that follows and would swallow the "be" of "ber".
    const OptionsCase cases[] = {
        {{}, "", {}},
        {{L"--station"}, "", {.station = true}},
        {{L"--station", L"--demo"}, "", {.station = true, .demo = true}},
        {{L"--records", L"C:\\b\u00e4nk\\r.jsonl", L"--station"},
         "",
         {.station = true, .records = L"C:\\b\u00e4nk\\r.jsonl"}},
        {{L"--station", L"--records=D:\\r.jsonl"},
         "",
         {.station = true, .records = L"D:\\r.jsonl"}},
        {{L"/?"}, "", {.help = true}},
        {{L"--demo"}, "--demo goes with --station.", {}},
        {{L"--records", L"r.jsonl"}, "--records goes with --station.", {}},
        {{L"--station", L"--records"}, "--records needs a file.", {}},
        {{L"--station", L"--records="}, "--records needs a file.", {}},
        {{L"--station", L"--rekords"}, "Unknown option '--rekords'.", {}},
        {{L"--station", L"\u00fcber"},
         "Unknown option '\xc3\xbc"
         "ber'.",
         {}},
    };
    for (const OptionsCase& c : cases) {
        std::string joined;
        for (const std::wstring& argument : c.arguments) joined += Utf8(argument) + " ";
        SCOPED_TRACE(joined);
        // Made anew for each row, so a flag set by one row can't pass the next.
        ProgramOptions options;
        EXPECT_EQ(ReadProgramOptions(c.arguments, options), c.problem);
        // After a refusal, what options holds is left unchecked.
        if (!c.problem.empty()) continue;
        // Compared field by field: a field added to ProgramOptions needs its own line here to be
        // tested.
        EXPECT_EQ(options.help, c.expected.help);
        EXPECT_EQ(options.station, c.expected.station);
        EXPECT_EQ(options.demo, c.expected.demo);
        EXPECT_EQ(options.records, c.expected.records);
    }
}

TEST(ProgramOptionsTest, FillsInEachPlaceholderOnce) {
    // Values count from 1, and a % with no digit after it stays.
    EXPECT_EQ(FormatText("%1 %", {"48"}), "48 %");
    EXPECT_EQ(FormatText("%2, then %1", {"a", "b"}), "b, then a");
    // A value that itself holds a placeholder (a path with %1 in it) is put in as it is.
    EXPECT_EQ(FormatText("saved to %1: %2", {"C:\\%2\\r.csv", "full"}),
              "saved to C:\\%2\\r.csv: full");
    // One with no value stays.
    EXPECT_EQ(FormatText("%1 of %2", {"3"}), "3 of %2");
    // The ellipsis is three bytes in UTF-8 but one wide character, so it shows a wrong code page
    // where plain ASCII wouldn't.
    EXPECT_EQ(Utf8(Wide("Export\u2026")), "Export\u2026");
}

}  // namespace
}  // namespace tarnwick
