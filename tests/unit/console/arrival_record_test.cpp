// The record of arrivals: its texts, where it sits, what it lists, and the
// line the program leaves when it ends.
#include "console/arrival_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "screen_text.h"

namespace bw {
namespace {

// Holds the arrival record's formatters, its placement and the stop line to exact expected
// results, and reads the drawn list back from the offscreen console. The formatters write into a
// buffer the caller supplies, which is then compared as zero-ended text. The placement test works
// from screen sizes alone. The listing test depends on shared state: the record may already hold
// arrivals from earlier in the same process, so the test measures from the count it finds, and it
// opens the offscreen console before drawing.
TEST(ArrivalRecord, SizesAndTotals) {
    const struct {
        std::uint64_t bytes;
        const char* size;
    } sizes[] = {
        {0, "0 bytes"},        {1, "1 byte"},           {999, "999 bytes"},     {1000, "1.0 KB"},
        {1049, "1.0 KB"},      {1050, "1.1 KB"},        {999949, "999.9 KB"},   {999950, "1.0 MB"},
        {1300000000, "1.3 GB"}, {2500000000000, "2.5 TB"},
    };
    // Units step by 1000 and keep one decimal, rounded half up: 1049 gives 1.0 KB and 1050 gives
    // 1.1 KB. Rounding may carry a size into the next unit, so 999950 is 1.0 MB and not 1000.0 KB.
    for (const auto& row : sizes) {
        SizeText text{};
        format_record_size(row.bytes, text);
        EXPECT_STREQ(text.data(), row.size) << row.bytes;
    }
    RecordLine total{};
    format_record_total(12, 1300000000, total);
    EXPECT_STREQ(total.data(), "12 files, 1.3 GB received");
    format_record_total(1, 5, total);
    EXPECT_STREQ(total.data(), "1 file, 5 bytes received");
}

TEST(ArrivalRecord, ARowIsExactlyItsWidthWithTheNameCut) {
    RecordLine row{};
    format_record_row("photo.jpg", 2100000, "10.0.0.23", 54, row);
    // The 54 cells are 27 for the name, 10 for the right-aligned size, 2 blanks and 15 for the
    // address, which is the length of the longest dotted IPv4 address.
    EXPECT_EQ(std::string(row.data()), "photo.jpg                      2.1 MB  10.0.0.23      ");
    format_record_row(std::string(80, 'n') + ".mp4", 5, "192.168.100.200", 54, row);
    // The name has 84 characters and keeps its first 27, so the extension is lost and the size and
    // address stay in their columns.
    EXPECT_EQ(std::string(row.data()), std::string(27, 'n') + "   5 bytes  192.168.100.200");
    // A name as the device sent it cannot act on the terminal.
    format_record_row("x\x1b]0;owned\x07", 1, "10.0.0.2", 54, row);
    // The escaped name takes 1 + 4 + 8 + 4 = 17 cells, so three blanks follow within the first 20:
    // padding counts the cells shown, not the bytes sent.
    EXPECT_EQ(std::string(row.data()).substr(0, 20), "x\\x1B]0;owned\\x07   ");
}

// Beside the address block at 120x30, within what the header leaves blank;
// nowhere on a screen too small for the layout.
TEST(ArrivalRecord, ItsPlaceIsAFunctionOfTheScreenSize) {
    const RecordArea full = record_area(120, 30);
    EXPECT_EQ(full.top_left.column, 31);
    EXPECT_EQ(full.top_left.row, 14);
    EXPECT_EQ(full.width, 54);
    EXPECT_EQ(full.rows, 5);
    // Columns 31 to 84 and rows 14 to 18 are taken, which leaves column 85 blank and ends one row
    // above the frame.
    EXPECT_LT(full.top_left.column + full.width, 86);  // the QR code's first column
    EXPECT_LT(full.top_left.row + full.rows - 1, 19);  // the frame's top with one address
    EXPECT_EQ(record_area(80, 24).rows, 0);
    // A single missing column is enough to give up the record; zero rows is how the area says it
    // has no place.
    EXPECT_EQ(record_area(119, 30).rows, 0);
}

TEST(ArrivalRecord, ListsTheLastFilesNewestFirstUnderTheTotal) {
    console_open_offscreen();
    const RecordArea area = record_area(kConsoleColumns, kConsoleRows);
    const std::uint64_t before = arrivals_count();
    draw_arrival_record();
    if (before == 0) {
        EXPECT_EQ(screen_text(area.top_left.column, area.top_left.row, 5), "_____");
    }
    const char* names[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (int i = 0; i < 5; ++i) record_arrival(names[i], 1000, i % 2 ? "10.0.0.23" : "10.0.0.7");
    EXPECT_EQ(arrivals_count(), before + 5);
    const auto row = [&](int r) { return screen_text(area.top_left.column, area.top_left.row + r, area.width); };
    EXPECT_EQ(row(0).find(std::to_string(before + 5) + " files, "), 0u) << row(0);
    EXPECT_EQ(row(1).substr(0, 5), "e.jpg");
    EXPECT_NE(row(1).find("1.0 KB  10.0.0.7"), std::string::npos) << row(1);
    EXPECT_EQ(row(2).substr(0, 5), "d.jpg");
    EXPECT_NE(row(2).find("10.0.0.23"), std::string::npos) << row(2);
    EXPECT_EQ(row(4).substr(0, 5), "b.jpg");
    // Of the five rows one is the total, which leaves four for files: a.jpg has dropped out, and
    // the row below the area must stay blank.
    EXPECT_EQ(screen_text(area.top_left.column, area.top_left.row + 5, 5), "_____");
}

TEST(ArrivalRecord, TheStopLineSaysWhyHowManyAndWhere) {
    const struct {
        StopCause cause;
        std::uint64_t files;
        const char* line;
    } rows[] = {
        {StopCause::kDevice, 3, "Brindleway stopped by 10.0.0.23: 3 files received in /home/ann/Downloads"},
        {StopCause::kInterrupt, 1, "Brindleway stopped by Ctrl+C: 1 file received in /home/ann/Downloads"},
        {StopCause::kBreak, 0, "Brindleway stopped by Ctrl+\\: no files received in /home/ann/Downloads"},
        {StopCause::kTerminalClosed, 2,
         "Brindleway stopped: its terminal was closed: 2 files received in /home/ann/Downloads"},
        {StopCause::kSystem, 2, "Brindleway stopped by the system: 2 files received in /home/ann/Downloads"},
    };
    for (const auto& row : rows) {
        StopLine line{};
        // The address is passed for every cause but appears in the text for kDevice alone.
        format_stop_line(row.cause, "10.0.0.23", row.files, "/home/ann/Downloads", line);
        EXPECT_STREQ(line.data(), row.line);
    }
    StopLine line{};
    format_stop_line(StopCause::kInterrupt, "", 0, "/home/ann/\x1b[2JDown", line);
    EXPECT_STREQ(line.data(), "Brindleway stopped by Ctrl+C: no files received in /home/ann/\\x1B[2JDown");
}

}  // namespace
}  // namespace bw
