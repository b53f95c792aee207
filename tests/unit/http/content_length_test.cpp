/*
 * Checks what read_content_length reports about a header table: the number, how many
 * Content-Length fields there are, the text of the first, whether Transfer-Encoding is present and
 * whether the value is plain digits. Both tests build their input with table_of. The number is
 * tested apart from the two digit flags because its conversion is lenient: a sign or trailing text
 * still gives a number, while neither flag is set.
 */
#include "http/content_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bw {
namespace {

// The caller must not pass more fields than the table has entries, since the index is not checked.
HeaderTable table_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Zeroing first matters: copy() adds no terminator, and an entry with an empty name marks the
    // end of the table.
    HeaderTable headers{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Copies at most size - 1 characters, so the last byte stays zero; a longer name is cut.
        fields[i].first.copy(headers[i].name.data(), headers[i].name.size() - 1);
        fields[i].second.copy(headers[i].value.data(), headers[i].value.size() - 1);
    }
    return headers;
}

// Blanks and one sign may lead, reading stops at the first character that is no digit, and text
// without digits gives 0. A value out of range sticks to the nearest limit: 9223372036854775808 is
// one past the maximum and gives INT64_MAX.
TEST(ContentLength, NumberReadsLikeStrtoll) {
    struct Row {
        const char* value;
        std::int64_t length;
    } rows[] = {
        {"0", 0},
        {"1234", 1234},
        {"  \t42", 42},
        {"+7", 7},
        {"-5", -5},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", INT64_MIN},
    };
    for (const Row& row : rows) {
        const ContentLength length = read_content_length(table_of({{"Content-Length", row.value}}));
        EXPECT_EQ(length.number, row.length) << row.value;
        EXPECT_EQ(length.fields, 1) << row.value;
    }
}

// What each reader of a body decides by: how many fields, another framing,
// and whether the value is plain digits (with or without blanks around it).
TEST(ContentLength, FramingOfTheHead) {
    struct Row {
        const char* label;
        std::vector<std::pair<std::string, std::string>> fields;
        // Two fields with the values 5 and 6 report 2 here, yet the value is 5 and both digit
        // flags are true, so a caller needs the count to notice the conflict.
        int count;
        bool transfer_encoding;
        const char* value;
        bool digits_only;
        bool digits_within_blanks;
    };
    const Row rows[] = {
        {"none", {{"Host", "a"}}, 0, false, "", false, false},
        {"digits", {{"Content-Length", "42"}}, 1, false, "42", true, true},
        {"name in any case", {{"content-length", "7"}}, 1, false, "7", true, true},
        {"empty value", {{"Content-Length", ""}}, 1, false, "", false, false},
        {"blanks around", {{"Content-Length", " 42\t"}}, 1, false, " 42\t", false, true},
        {"blanks only", {{"Content-Length", "  "}}, 1, false, "  ", false, false},
        {"sign", {{"Content-Length", "+42"}}, 1, false, "+42", false, false},
        {"digits then text", {{"Content-Length", "4 2"}}, 1, false, "4 2", false, false},
        {"twice: the first value", {{"Content-Length", "5"}, {"Content-Length", "6"}}, 2, false, "5", true, true},
        {"chunked", {{"Transfer-Encoding", "chunked"}}, 0, true, "", false, false},
        {"both", {{"Content-Length", "3"}, {"Transfer-Encoding", "chunked"}}, 1, true, "3", true, true},
        {"a longer name is another field", {{"Content-Length-X", "3"}}, 0, false, "", false, false},
        {"an empty name ends the table", {{"", ""}, {"Content-Length", "3"}}, 0, false, "", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const HeaderTable headers = table_of(row.fields);
        const ContentLength length = read_content_length(headers);
        EXPECT_EQ(length.fields, row.count);
        EXPECT_EQ(length.transfer_encoding, row.transfer_encoding);
        EXPECT_EQ(length.value, row.value);
        EXPECT_EQ(length.digits_only, row.digits_only);
        EXPECT_EQ(length.digits_within_blanks, row.digits_within_blanks);
    }
}

}  // namespace
}  // namespace bw
