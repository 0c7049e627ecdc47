// Export...: the run's results as JSON Lines (the records' own lines) and as CSV, whose fields a
// spreadsheet reads back whole (messages with line breaks, paths with commas and quotes).
#include <gtest/gtest.h>

#include "control/EventWriters.h"
#include "control/RecordsExport.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

// Two results that between them fill the export's special cases: a message with line breaks, a
// path with a comma and quotes, and fields left at their defaults.
std::vector<EngineEvent> Results() {
    EngineEvent updated;
    updated.path = "/dev/hidraw3";
    updated.outcome = {.result = UpdateResult::Ok, .checksumTotal = 0x1234ABCD};
    // Milliseconds since 1970 in UTC, which the CSV shows as 2026-12-16T14:05:09.042Z.
    updated.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797429909042));
    updated.from = 0x0095;
    updated.to = FIRMWARE_FILE_VERSION;
    updated.seconds = 4.25;
    EngineEvent differs;
    differs.verb = Verb::Verify;
    differs.path = "odd, \"quoted\" path";
    // Each entry holds the block number, the reported value and the expected one, so {3, 1, 2}
    // reads "Block 3: reported 0x00000001, expected 0x00000002".
    differs.outcome = {
        .result = UpdateResult::BlocksDiffer, .compared = 23, .differing = {{3, 1, 2}, {17, 5, 6}}};
    differs.time = updated.time;
    differs.from = FIRMWARE_FILE_VERSION;
    return {updated, differs};
}

TEST(RecordsExport, JsonLinesAreTheRecordsOwnLines) {
    const auto results = Results();
    EXPECT_EQ(RecordsJsonLines(results),
              EventJson(results[0]) + "\n" + EventJson(results[1]) + "\n");
}

TEST(RecordsExport, CsvQuotesWhatWouldSplitAField) {
    const std::string release = FormatVersion(FIRMWARE_FILE_VERSION);
    // Rows end in CR LF, while a line break within a message stays a bare LF inside quotes. Inner
    // quotes are doubled, an unset target version leaves its cell empty, and differing blocks
    // share one cell as "3 17".
    EXPECT_EQ(RecordsCsv(Results()),
              "path,ok,code,message,time,from,to,seconds,blocks\r\n"
              "/dev/hidraw3,true,0,\"Update and Verify OK!\nCheckSum:0x1234ABCD\nRelease " +
                  release + "\",2026-12-16T14:05:09.042Z,V0.95," + release +
                  ",4.250,\r\n"
                  "\"odd, \"\"quoted\"\" path\",false,1,\"Verify error!\nBlock 3: reported "
                  "0x00000001, expected 0x00000002\nBlock 17: reported 0x00000005, expected "
                  "0x00000006\",2026-12-16T14:05:09.042Z," +
                  release + ",,0.000,3 17\r\n");
    // Without results the header row still comes out.
    EXPECT_EQ(RecordsCsv({}), "path,ok,code,message,time,from,to,seconds,blocks\r\n");
}

}  // namespace
}  // namespace tarnwick
