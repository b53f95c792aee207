/*
 * Tests how upload headers are read from a filled header table and how the partial upload media
 * type is recognised. Each row puts a field value into a table with table_of, calls the reader and
 * checks both the value and its has_ flag. A malformed value is treated as an absent field with
 * result 0, while a field given twice refuses the whole request. The media type has a parameter
 * grammar of its own, with rules that differ from those of the upload fields.
 */
#include "http/upload_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bw {
namespace {

// The readers take a complete field value, as the header table holds it, so
// each row is fed whole.

HeaderTable table_of(std::initializer_list<std::pair<const char*, std::string>> fields) {
    // Fields fill the slots from 0 in the order given, and the zeroed rest stays unused. An
    // overlong value is cut to keep its terminator, and the number of pairs is not checked against
    // the table, so rows must stay within both limits.
    HeaderTable headers{};
    std::size_t i = 0;
    for (const auto& [name, value] : fields) {
        std::string_view(name).copy(headers[i].name.data(), headers[i].name.size() - 1);
        std::string_view(value).copy(headers[i].value.data(), headers[i].value.size() - 1);
        ++i;
    }
    return headers;
}

struct SizeRow {
    std::string value;
    bool present;
    std::uint64_t size;
};

// An unusable value is no error: the call returns 0 and the flag stays false. One bad parameter
// spoils the value as a whole, so "42;a=?2" gives no offset although 42 alone would do.
TEST(UploadFields, OffsetIsANonNegativeIntegerItem) {
    // Blanks are allowed around the value and after a semicolon but not before one: "42; a=1"
    // passes, "42 ;a" does not. Decimals have limits as well: -1.125 with three places is
    // accepted, while 1.2345 with four and 1234567890123.4 with 13 digits before the point are
    // not.
    const std::vector<SizeRow> rows = {
        {"0", true, 0},
        {"123456789", true, 123456789},
        {"999999999999999", true, 999999999999999},  // 15 digits
        {"1000000000000000", false, 0},              // 16 digits
        {"007", true, 7},
        {"-0", true, 0},  // an integer of value zero, not a negative one
        {"-1", false, 0},
        {"+1", false, 0},
        {" \t42 \t", true, 42},
        {"4 2", false, 0},
        {"42abc", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"1.", false, 0},
        {"\"42\"", false, 0},
        {"(42)", false, 0},
        {"42, 43", false, 0},
        {"?1", false, 0},
        {"", false, 0},
        // Parameters of every kind of bare item are passed over.
        {"42;a", true, 42},
        {"42; a=1;b=?0;c=\"x\\\"y\";d=tok/en:1;e=:AQ==:;f=-1.125;g=@1700000000;h=%\"%c3%a9\"", true, 42},
        {"42;*k.-_9=*", true, 42},
        {"42;a;a=2", true, 42},
        {"42 ;a", false, 0},
        {"42;", false, 0},
        {"42;A=1", false, 0},
        {"42;a=", false, 0},
        {"42;a= 1", false, 0},
        {"42;a=1.2345", false, 0},
        {"42;a=1234567890123.4", false, 0},
        {"42;a=\"x\\y\"", false, 0},
        {"42;a=\"\x01\"", false, 0},
        {"42;a=:AQ", false, 0},
        {"42;a=:A.:", false, 0},
        {"42;a=?2", false, 0},
        {"42;a=@1.5", false, 0},
        {"42;a=%\"%C3%A9\"", false, 0},  // escapes are lower case
        {"42;a=%\"%ff\"", false, 0},     // decodes to no UTF-8
        {"42;a=%\"%c3\"", false, 0},
        {"42;a=%\"%c\"", false, 0},
        {"42;a=%x", false, 0},
        {"42;a=1;", false, 0},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.value);
        UploadFields fields;
        ASSERT_EQ(read_upload_fields(table_of({{"Upload-Offset", row.value}}), fields), 0);
        EXPECT_EQ(fields.has_offset, row.present);
        // Refused rows expect 0, so no partly read number, such as the 42 of "42abc", may be left
        // behind.
        EXPECT_EQ(fields.offset, row.size);
        EXPECT_FALSE(fields.has_complete);
        EXPECT_FALSE(fields.has_length);
    }
}

TEST(UploadFields, CompleteIsABooleanItem) {
    const struct {
        const char* value;
        bool present;
        bool complete;
    } rows[] = {
        {"?1", true, true},   {"?0", true, false},  {" ?1;x=1 ", true, true}, {"?0;a", true, false},
        {"?2", false, false}, {"?", false, false},  {"? 1", false, false},    {"?1?0", false, false},
        {"1", false, false},  {"true", false, false}, {"?T", false, false},   {"\"?1\"", false, false},
    };
    // A refused value and "?0" both leave complete false; has_complete is what tells them apart.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        UploadFields fields;
        ASSERT_EQ(read_upload_fields(table_of({{"upload-complete", row.value}}), fields), 0);
        EXPECT_EQ(fields.has_complete, row.present);
        EXPECT_EQ(fields.complete, row.complete);
    }
}

TEST(UploadFields, AllThreeTogether) {
    UploadFields fields;
    // The fields stand in another order than in the other tests and behind an unrelated header,
    // since position must not matter.
    const HeaderTable headers = table_of({{"Host", "10.0.0.2"},
                                          {"Upload-Complete", "?0"},
                                          {"Upload-Length", "100000000"},
                                          {"Upload-Offset", "25000000"}});
    ASSERT_EQ(read_upload_fields(headers, fields), 0);
    EXPECT_TRUE(fields.has_complete);
    EXPECT_FALSE(fields.complete);
    EXPECT_TRUE(fields.has_offset);
    EXPECT_EQ(fields.offset, 25000000u);
    EXPECT_TRUE(fields.has_length);
    EXPECT_EQ(fields.length, 100000000u);
}

// Two lines of one field refuse the request even when one of them would be
// unusable, and whatever the case of their names.
TEST(UploadFields, AFieldNamedTwiceIsRefused) {
    const HeaderTable tables[] = {
        table_of({{"Upload-Offset", "5"}, {"Host", "a"}, {"upload-offset", "5"}}),
        table_of({{"Upload-Complete", "?1"}, {"Upload-Complete", "x"}}),
        table_of({{"Upload-Offset", "1"}, {"Upload-Length", "9"}, {"UPLOAD-LENGTH", "9"}}),
    };
    for (const HeaderTable& headers : tables) {
        UploadFields fields;
        // Set beforehand to show that the call clears what an earlier request left in the struct.
        fields.has_offset = true;
        EXPECT_EQ(read_upload_fields(headers, fields), kUploadFieldRepeated);
        // All flags are down after a refusal, even for a field that was fine: the last table has a
        // single valid Upload-Offset, and it is not reported either.
        EXPECT_FALSE(fields.has_offset || fields.has_complete || fields.has_length);
    }
}

TEST(PartialUploadType, MediaTypeWithOptionalParameters) {
    // Parameters follow other rules here than in the upload fields: a blank before the semicolon
    // and an empty parameter pass, but a name without a value is refused. A semicolon inside
    // quotes does not end the parameter, so a="b; c" is one.
    const struct {
        const char* value;
        bool partial;
    } rows[] = {
        {"application/partial-upload", true},
        {"Application/Partial-Upload", true},
        {"  application/partial-upload\t", true},
        {"application/partial-upload;charset=x", true},
        {"application/partial-upload ; a=\"b; c\" ;d=e", true},
        {"application/partial-upload;", true},  // an empty parameter
        {"application/partial-uploads", false},
        {"application/partial-upload/x", false},
        {"application/partial-upload x", false},
        {"application/partial-upload, text/plain", false},
        {"application/partial-upload; a", false},
        {"application/partial-upload; a=", false},
        {"application/partial-upload; a =b", false},
        {"application/partial-upload; a=\"b", false},
        {"application / partial-upload", false},
        {"application/octet-stream", false},
        {"multipart/form-data; boundary=x", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The type name must end at a blank, a semicolon or the end of the value, which is why
        // "partial-uploads" and "partial-upload/x" fail.
        EXPECT_EQ(is_partial_upload_type(row.value), row.partial);
    }
}

}  // namespace
}  // namespace bw
