// The one byte range a download resumes with, If-Range and the validators.
#include "http/byte_range.h"

#include <gtest/gtest.h>

#include <string>

#include "http/entity_tag.h"

namespace bw {
namespace {

// The reader takes a complete field value, so each row is fed whole.
TEST(ByteRange, ReadAgainstTheSize) {
    // Both ends are inclusive positions. An open end runs to size - 1, and a suffix counts from
    // the end: for 1000 bytes, -200 starts at 1000 - 200 = 800, while -5000 is longer than the
    // file and starts at 0.
    const struct {
        const char* value;
        std::uint64_t size;
        // A readable range that selects no byte is unsatisfiable. A value that cannot be read as
        // one range, such as a list, reversed ends or a number above 64 bits, answers with the
        // whole file.
        int answer;
        std::uint64_t first;
        std::uint64_t last;
    } rows[] = {
        {"bytes=0-99", 1000, kRangePart, 0, 99},
        {"bytes=500-", 1000, kRangePart, 500, 999},
        {"bytes=999-", 1000, kRangePart, 999, 999},
        {"bytes=500-5000", 1000, kRangePart, 500, 999},  // the end is cut to the file's
        {"bytes=-200", 1000, kRangePart, 800, 999},
        {"bytes=-5000", 1000, kRangePart, 0, 999},
        {"BYTES = 10 - 20 ", 1000, kRangePart, 10, 20},
        {"bytes=7-7", 1000, kRangePart, 7, 7},
        {"bytes=18446744073709551614-", UINT64_MAX, kRangePart, UINT64_MAX - 1, UINT64_MAX - 1},
        // Past the end, or nothing to give.
        {"bytes=1000-", 1000, kRangeUnsatisfiable, 0, 0},
        {"bytes=1000-2000", 1000, kRangeUnsatisfiable, 0, 0},
        {"bytes=-0", 1000, kRangeUnsatisfiable, 0, 0},
        {"bytes=0-", 0, kRangeUnsatisfiable, 0, 0},
        {"bytes=-10", 0, kRangeUnsatisfiable, 0, 0},
        // Not read: the whole file goes out.
        {"bytes=20-10", 1000, kRangeWhole, 0, 0},
        {"bytes=0-1,5-6", 1000, kRangeWhole, 0, 0},
        {"items=0-1", 1000, kRangeWhole, 0, 0},
        {"bytes 0-1", 1000, kRangeWhole, 0, 0},
        {"bytes=", 1000, kRangeWhole, 0, 0},
        {"bytes=-", 1000, kRangeWhole, 0, 0},
        {"bytes=a-b", 1000, kRangeWhole, 0, 0},
        {"bytes=+1-2", 1000, kRangeWhole, 0, 0},
        {"bytes=1-2-3", 1000, kRangeWhole, 0, 0},
        {"bytes=99999999999999999999-", 1000, kRangeWhole, 0, 0},
        {"bytes=18446744073709551616-", 1000, kRangeWhole, 0, 0},  // one past 64 bits
        {"", 1000, kRangeWhole, 0, 0},
    };
    for (const auto& row : rows) {
        // The 7-7 start value makes a row such as 0-99 pass only if the reader writes both ends.
        ByteRange range{7, 7};
        EXPECT_EQ(read_byte_range(row.value, row.size, range), row.answer) << row.value;
        // The zeros in the other rows are fillers: the ends are compared only for kRangePart.
        if (row.answer == kRangePart) {
            EXPECT_EQ(range.first, row.first) << row.value;
            EXPECT_EQ(range.last, row.last) << row.value;
        }
    }
}

TEST(ByteRange, ContentRangeTexts) {
    ContentRangeText text{};
    format_content_range(ByteRange{500, 999}, 1000, text);
    EXPECT_STREQ(text.data(), "bytes 500-999/1000");
    // The buffer is reused for a shorter text, so the formatter has to end it with its own zero;
    // otherwise the tail of the 18 characters written before would show.
    format_unsatisfied_range(1000, text);
    EXPECT_STREQ(text.data(), "bytes */1000");
}

TEST(EntityTag, AnyPartOfTheIdentityChangesTheTag) {
    const FileVersion base{1000, 1'700'000'000'123'456'789, 42, 77};
    EntityTagText tag{};
    format_entity_tag(base, tag);
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(std::string(tag.data()).back(), '"');
    // Each copy differs from the base in one field by the smallest step, one nanosecond in the
    // case of the time, so a field left out of the tag shows up as two equal tags.
    FileVersion changed[] = {base, base, base, base};
    changed[0].size += 1;
    changed[1].modified_ns += 1;
    changed[2].device += 1;
    changed[3].file_id += 1;
    for (const FileVersion& version : changed) {
        EntityTagText other{};
        format_entity_tag(version, other);
        EXPECT_STRNE(other.data(), tag.data());
    }
}

// The blanks around the value do not count, but the rest has to agree exactly: a date one second
// later fails, and so does the same instant written in another date format.
TEST(EntityTag, IfRangeMatchesOnlyTheSameTagOrDate) {
    const char* tag = "\"3e8-1-2-3\"";
    const char* date = "Sun, 01 Mar 2026 12:00:00 GMT";
    const struct {
        const char* value;
        bool matches;
    } rows[] = {
        {"\"3e8-1-2-3\"", true},
        {" \"3e8-1-2-3\" ", true},
        {"Sun, 01 Mar 2026 12:00:00 GMT", true},
        {"\"3e8-1-2-4\"", false},
        {"W/\"3e8-1-2-3\"", false},  // a weak tag never stands for the bytes
        {"3e8-1-2-3", false},
        {"Sun, 01 Mar 2026 12:00:01 GMT", false},
        {"Sunday, 01-Mar-26 12:00:00 GMT", false},
        {"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(if_range_matches(row.value, tag, date), row.matches) << row.value;
    }
}

}  // namespace
}  // namespace bw
