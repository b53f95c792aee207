/*
 * Pins the exact text that the upload result formatters produce for sizes, durations and speeds.
 * Three tests walk tables of input and expected text, mostly at unit boundaries, and the last one
 * checks that fill_upload_result puts the same kinds of text into one result.
 */
#include "upload/upload_texts.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// The unit is chosen after rounding: 999994 stays at 999.99 KB, while 999999 would round to
// 1000.00 KB and so moves up to 1.00 MB.
TEST(UploadTexts, SizeTextsUseDecimalUnits) {
    struct Row {
        std::uint64_t size;
        const char* text;
    } rows[] = {
        {0, "0 Bytes"},
        {999, "999 Bytes"},
        {1000, "1.00 KB"},
        {1024, "1.02 KB"},
        {1025, "1.02 KB"},
        {999994, "999.99 KB"},
        {999999, "1.00 MB"},
        {1000000, "1.00 MB"},
        {1048576, "1.05 MB"},
        {5000000, "5.00 MB"},
        {1073741824, "1.07 GB"},
        {2500000000000ull, "2.50 TB"},
        {UINT64_MAX, "18.45 EB"},
    };
    for (const Row& row : rows) {
        ResultText text{};
        format_size_text(text, row.size);
        EXPECT_STREQ(text.data(), row.text) << row.size;
    }
}

// Unlike sizes, rounding here does not carry into the next unit: 59999 ms reads 60.00 secs, and
// only 60000 ms becomes 1.00 min. Hours are the largest unit, so long times keep counting in them.
TEST(UploadTexts, DurationTexts) {
    struct Row {
        std::uint64_t ms;
        const char* text;
    } rows[] = {
        {0, "0 msecs"},
        {999, "999 msecs"},
        {1000, "1.00 secs"},
        {12340, "12.34 secs"},
        {59999, "60.00 secs"},
        {60000, "1.00 min"},
        {3599999, "60.00 min"},
        {3600000, "1.00 h"},
        {216000000, "60.00 h"},
        {360000000, "100.00 h"},
    };
    for (const Row& row : rows) {
        ResultText text{};
        format_duration_text(text, row.ms);
        EXPECT_STREQ(text.data(), row.text) << row.ms;
    }
}

// Zero elapsed time must not divide by zero; it counts as 1 ms, so 500 bytes give 500.00 KB/s.
TEST(UploadTexts, SpeedTextsUseTheElapsedTime) {
    struct Row {
        std::uint64_t size;
        std::uint64_t ms;
        const char* text;
    } rows[] = {
        {500000, 1999, "250.00 KB/s"},
        {500000, 800, "625.00 KB/s"},
        {500000, 2000, "250.00 KB/s"},
        {1000000, 1000, "1.00 MB/s"},
        {999999, 1000, "1000.00 KB/s"},
        {5000000, 2500, "2.00 MB/s"},
        {150000000, 1000, "0.15 GB/s"},
        {99999999, 1000, "100.00 MB/s"},
        {0, 0, "0.00 KB/s"},
        {0, 5000, "0.00 KB/s"},
        {500, 0, "500.00 KB/s"},
    };
    for (const Row& row : rows) {
        ResultText text{};
        format_speed_text(text, row.size, row.ms);
        EXPECT_STREQ(text.data(), row.text) << row.size << " in " << row.ms;
    }
}

TEST(UploadTexts, ResultIsZeroFilledAndComplete) {
    UploadResult result;
    result.file_name.fill('z');
    result.speed_text.fill('z');
    fill_upload_result(result, "x (1).bin", 1024, 2000);
    EXPECT_STREQ(result.file_name.data(), "x (1).bin");
    // EXPECT_STREQ stops at the first terminator, so the last element shows whether the 'z' filler
    // was cleared to the end.
    EXPECT_EQ(result.file_name.back(), '\0');
    EXPECT_STREQ(result.size_text.data(), "1.02 KB");
    EXPECT_STREQ(result.duration_text.data(), "2.00 secs");
    EXPECT_STREQ(result.speed_text.data(), "0.51 KB/s");
    EXPECT_EQ(result.speed_text.back(), '\0');
}

}  // namespace
}  // namespace bw
