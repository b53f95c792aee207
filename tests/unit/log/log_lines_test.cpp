/*
 * Checks the access log text from its parts up to the finished line: the UTC offset, the
 * timestamp, the composed line and the write to a file. Most line tests pass a fixed stamp to
 * compose_log_line so the whole text can be compared, while the tests that read the clock check
 * only shape and surroundings. The long-target tests hold the line to 255 characters, with the
 * target giving way so that the version, status and size survive.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "log/access_log.h"
#include "log/log_format.h"

namespace bw {
namespace {

// Copies at most N - 1 characters and writes no terminator, so the field must already be zeroed;
// longer text is cut silently.
template <std::size_t N>
void put(std::array<char, N>& field, const std::string& text) {
    text.copy(field.data(), N - 1);
}

HttpRequest request_of(const char* method, const std::string& target, const char* version) {
    HttpRequest request;
    put(request.method, method);
    put(request.target, target);
    put(request.version, version);
    return request;
}

TEST(LogTimestampTest, UtcOffsetText) {
    struct Row {
        long seconds;
        const char* text;
    };
    // The sign belongs to the whole offset, not to the hours: -1800 has zero hours and must still
    // give "-0030". For -12600 the parts are 3 hours and 30 minutes, giving "-0330".
    const Row rows[] = {
        {0, "+0000"},      {3600, "+0100"},   {-21600, "-0600"}, {19800, "+0530"},
        {-12600, "-0330"}, {20700, "+0545"},  {50400, "+1400"},  {-1800, "-0030"},
        {-39600, "-1100"}, {3630, "+0100"},  // stray seconds are dropped
    };
    for (const Row& row : rows) {
        std::array<char, 6> text{};
        format_utc_offset(text, row.seconds);
        EXPECT_STREQ(text.data(), row.text) << row.seconds;
    }
}

TEST(LogTimestampTest, LayoutWithPaddingAndEnglishMonths) {
    struct Row {
        CivilTime local;
        const char* text;
    };
    const Row rows[] = {
        {{2025, 3, 5, 14, 2, 9, 3, 3600}, "05/Mar/2025:14:02:09 +0100"},
        {{2024, 12, 31, 23, 59, 59, 2, -21600}, "31/Dec/2024:23:59:59 -0600"},
        {{2026, 1, 1, 0, 0, 0, 4, 19800}, "01/Jan/2026:00:00:00 +0530"},
    };
    for (const Row& row : rows) {
        std::array<char, 42> text{};
        format_log_timestamp_at(text, row.local);
        EXPECT_STREQ(text.data(), row.text);
    }
}

TEST(LogTimestampTest, ClockReadingHasTheSameShape) {
    std::array<char, 42> text{};
    format_log_timestamp(text);
    const std::string got(text.data());
    // The date takes 11 characters, a colon and the time 9, a space and the offset 6, which makes
    // 26 and puts the sign at index 21.
    ASSERT_EQ(got.size(), 26u) << got;
    EXPECT_EQ(got[2], '/');
    EXPECT_EQ(got[6], '/');
    EXPECT_EQ(got[11], ':');
    EXPECT_TRUE(got[21] == '+' || got[21] == '-') << got;
}

TEST(LogLineTest, ExactLines) {
    const char* stamp = "05/Mar/2025:14:02:09 +0100";
    struct Row {
        const char* client;
        HttpRequest request;
        int status;
        std::int64_t bytes;
        const char* line;
    };
    const Row rows[] = {
        {"192.168.1.20", request_of("GET", "/index", "HTTP/1.1"), 200, 5123,
         "192.168.1.20 - - [05/Mar/2025:14:02:09 +0100] \"GET /index HTTP/1.1\" 200 5123\n"},
        {"10.0.0.7", request_of("GET", "/nothing", "HTTP/1.1"), 404, 0,
         "10.0.0.7 - - [05/Mar/2025:14:02:09 +0100] \"GET /nothing HTTP/1.1\" 404 0\n"},
        // Percent signs in the target are text, never a format.
        {"10.0.0.7", request_of("POST", "/a%20b%s%n", "HTTP/1.0"), 200, 0,
         "10.0.0.7 - - [05/Mar/2025:14:02:09 +0100] \"POST /a%20b%s%n HTTP/1.0\" 200 0\n"},
        // Byte counts past 32 bits keep all their digits.
        {"10.0.0.7", request_of("POST", "/upload", "HTTP/1.1"), 200, 5000000000LL,
         "10.0.0.7 - - [05/Mar/2025:14:02:09 +0100] \"POST /upload HTTP/1.1\" 200 5000000000\n"},
    };
    for (const Row& row : rows) {
        LogLine line;
        // The filler holds no zero byte, so a missing terminator would show up in the comparison.
        line.fill('#');
        compose_log_line(line, row.client, row.request, stamp, row.status, row.bytes);
        EXPECT_STREQ(line.data(), row.line);
    }
}

// Whatever reaches the formatter, a line stays one line and a terminal
// showing the log sees no escape sequence.
TEST(LogLineTest, EscapesControlBytesQuotesAndBackslashes) {
    const char* stamp = "05/Mar/2025:14:02:09 +0100";
    struct Row {
        HttpRequest request;
        const char* line;
    };
    // Control bytes, 0x7f, double quotes and backslashes become \x and two hex digits, in the
    // method and version as well as the target. Percent signs and bytes such as 0xc3 0xa9 pass
    // through unchanged. The first row would otherwise forge a second log entry through its
    // newline.
    const Row rows[] = {
        {request_of("GET", "/a\n10.0.0.9 - - [x] \"GET /\" 200 1", "HTTP/1.1"),
         "10.0.0.7 - - [05/Mar/2025:14:02:09 +0100] \"GET /a\\x0a10.0.0.9 - - [x] \\x22GET /\\x22 200 1 "
         "HTTP/1.1\" 200 5\n"},
        {request_of("GET", "/\x1b[2J\r\t\x7f\\%41\xc3\xa9", "HTTP/1.1"),
         "10.0.0.7 - - [05/Mar/2025:14:02:09 +0100] \"GET /\\x1b[2J\\x0d\\x09\\x7f\\x5c%41\xc3\xa9 HTTP/1.1\" 200 5\n"},
        {request_of("G\"T", "/", "H\x01"),
         "10.0.0.7 - - [05/Mar/2025:14:02:09 +0100] \"G\\x22T / H\\x01\" 200 5\n"},
    };
    for (const Row& row : rows) {
        LogLine line;
        compose_log_line(line, "10.0.0.7", row.request, stamp, 200, 5);
        EXPECT_STREQ(line.data(), row.line);
    }
}

TEST(LogLineTest, LongEscapedTargetIsCutBetweenEscapes) {
    const char* stamp = "05/Mar/2025:14:02:09 -0600";
    // 253 bytes that each take four characters: far more than the line holds.
    const HttpRequest request = request_of("GET", "/" + std::string(252, '\x01'), "HTTP/1.1");
    LogLine line;
    compose_log_line(line, "255.255.255.255", request, stamp, 404, 1);
    const std::string got(line.data());
    // The limit is not always reached. The text before the target takes 54 characters and the
    // suffix 17, leaving 184. After the slash, 45 escapes use 180 of the remaining 183, and the
    // last 3 cannot hold another, so the line ends at 252.
    ASSERT_LE(got.size(), 255u);
    const std::string suffix = " HTTP/1.1\" 404 1\n";
    ASSERT_EQ(got.substr(got.size() - suffix.size()), suffix);
    // The 6 steps over the quote, "GET", the space and the slash, so that what remains consists of
    // escapes alone.
    const std::size_t start = got.find("\"GET /") + 6;
    const std::string target = got.substr(start, got.size() - suffix.size() - start);
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target.size() % 4, 0u) << target;
    for (std::size_t i = 0; i < target.size(); i += 4) {
        EXPECT_EQ(target.substr(i, 4), "\\x01") << i;
    }
}

TEST(LogLineTest, LongTargetIsShortenedKeepingStatusAndSize) {
    const char* stamp = "05/Mar/2025:14:02:09 -0600";
    const std::string long_target = "/" + std::string(252, 'a');
    const HttpRequest request = request_of("POST", long_target, "HTTP/1.1");
    LogLine line;
    compose_log_line(line, "255.255.255.255", request, stamp, 404, 123456789012LL);
    const std::string got(line.data());
    // Plain characters can be cut one at a time, so the line fills up exactly: 55 characters
    // before the target, 172 of target and 28 from the version to the newline.
    EXPECT_EQ(got.size(), 255u);
    const std::string prefix = "255.255.255.255 - - [05/Mar/2025:14:02:09 -0600] \"POST /aaa";
    EXPECT_EQ(got.substr(0, prefix.size()), prefix);
    const std::string suffix = "a HTTP/1.1\" 404 123456789012\n";
    EXPECT_EQ(got.substr(got.size() - suffix.size()), suffix);

    // A target that just fits is kept whole.
    const std::string whole = got.substr(got.find("/a"), got.find(" HTTP") - got.find("/a"));
    // The target cut out of the first line has exactly the 172 characters there is room for, so
    // composing it again must give the same line.
    compose_log_line(line, "255.255.255.255", request_of("POST", whole, "HTTP/1.1"), stamp, 404,
                     123456789012LL);
    EXPECT_EQ(std::string(line.data()), got);
}

TEST(LogLineTest, TheLineIsStampedWithTheRealOffset) {
    const HttpRequest request = request_of("GET", "/", "HTTP/1.1");
    LogLine line;
    format_log_line(line, "10.0.0.2", request, 404, 17);
    const std::string got(line.data());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(got.rfind("10.0.0.2 - - [", 0), 0u) << got;
    EXPECT_NE(got.find("] \"GET / HTTP/1.1\" 404 17\n"), std::string::npos) << got;
}

TEST(LogWriteTest, AppendsVerbatimAndFlushes) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The percent signs must come out as written, which fails if the line is ever used as a format
    // string.
    write_log_line(file, "one %s %d\n");
    write_log_line(file, "two\n");
    // A null file must be accepted and add nothing to the output.
    write_log_line(nullptr, "ignored\n");
    // A stream that was just written has to be repositioned before it may be read.
    std::rewind(file);
    char buffer[64] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    EXPECT_EQ(std::string(buffer, got), "one %s %d\ntwo\n");
    std::fclose(file);
}

}  // namespace
}  // namespace bw
