/*
 * Feeds byte strings to the plain and the secure parsers of request lines and header fields, and
 * compares the code, the bytes taken and the stored fields with tables of rows. Each row is parsed
 * whole, then cut short at every length with a fresh request or table, where the answer must be
 * kParseNeedMore or the row's own. The two kinds of parser accept different input and use
 * different codes, so each has its own rows, and the secure ones go through helpers that fold code
 * and count into one number. Header lookup comes last, on a table filled by hand.
 */
#include "http/request_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// Every proper prefix of a row either asks for more bytes or gives the answer
// of the whole row: a parser fed a split request never decides early.
template <typename Parse>
void expect_prefixes_agree(std::string_view bytes, int code, std::size_t consumed, Parse parse) {
    // Starts with the empty prefix, for which the plain parsers have to ask for more unless the
    // row's own answer is already due.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::size_t partial_consumed = 0;
        const int partial = parse(bytes.substr(0, k), partial_consumed);
        // Asking for more is accepted at any length, so this catches a wrong early answer but not
        // a late one.
        if (partial == kParseNeedMore) continue;
        EXPECT_EQ(partial, code) << "prefix " << k;
        // A successful prefix must also take the same number of bytes: "GET / HTTP/1.1" with its
        // CR LF is 16, however much of the next line has arrived.
        if (code == 0) {
            EXPECT_EQ(partial_consumed, consumed) << "prefix " << k;
        }
    }
}

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// A request line of exactly `length` characters before its CR LF.
std::string request_line_of(std::size_t length) {
    // The frame is 14 characters, so a length of 250 gives 236 letters, and 252 bytes are consumed
    // with the CR LF. A length below 14 would wrap the unsigned subtraction.
    const std::string frame = "GET / HTTP/1.1";
    return "GET /" + repeat('a', length - frame.size()) + " HTTP/1.1\r\n";
}

// The line takes the name, two bytes for the colon and space, the value and two for the CR LF: a
// one-letter name with a value of 255 makes 260 bytes.
std::string header_line(const std::string& name, std::size_t value_length) {
    return name + ": " + repeat('v', value_length) + "\r\n";
}

// ---- plain request line ----

struct PlainLineRow {
    const char* label;
    std::string bytes;
    int code;
    std::size_t consumed;  // checked when code is 0
    const char* method;
    // Null where the target is not compared, as in the long row whose target is built.
    const char* target;
};

// The codes tell the refusals apart: -2 for a line over 250 characters, 5 for a control byte, -1
// for a CR without its LF, 1 and 3 for a missing first or second space, 4 for a version that does
// not match, and 22 for a method too long to store. "HTTP/1.10" passes since only its first eight
// characters are compared, though all 17 bytes are consumed. The row with a zero byte gives its
// length, or the string would end there.
std::vector<PlainLineRow> plain_line_rows() {
    return {
        {"simple", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0, 16, "GET", "/"},
        {"head parses", "HEAD /x HTTP/1.1\r\n", 0, 18, "HEAD", "/x"},
        {"250 characters", request_line_of(250), 0, 252, "GET", nullptr},
        {"251 characters", request_line_of(251), -2, 0, nullptr, nullptr},
        {"LF alone is refused at once", "GET / HTTP/1.1\n" + repeat('x', 300), 5, 0, nullptr, nullptr},
        {"LF inside the target", "GET /a\n1.2.3.4 - - x HTTP/1.1\r\n", 5, 0, nullptr, nullptr},
        {"escape byte in the target", "GET /\x1b[2J HTTP/1.1\r\n", 5, 0, nullptr, nullptr},
        {"tab between the fields", "GET\t/ HTTP/1.1\r\n", 5, 0, nullptr, nullptr},
        {"DEL in the version", "GET / HTTP/1.1\x7f\r\n", 5, 0, nullptr, nullptr},
        {"bytes above DEL stay", "GET /\xc3\xa9 HTTP/1.1\r\n", 0, 18, "GET", "/\xc3\xa9"},
        {"CR then other byte", "GET / HTTP/1.1\rX\n", -1, 0, nullptr, nullptr},
        {"CR at the last place, then no LF", repeat('a', 251) + "\rX", -1, 0, nullptr, nullptr},
        {"no space", "GET\r\n", 1, 0, nullptr, nullptr},
        {"zero byte refused", std::string("GET\0 / HTTP/1.1\r\n", 17), 5, 0, nullptr, nullptr},
        {"no second space", "GET /\r\n", 3, 0, nullptr, nullptr},
        {"DELETE parses", "DELETE / HTTP/1.1\r\n", 0, 19, "DELETE", "/"},
        {"OPTIONS parses", "OPTIONS /upload HTTP/1.1\r\n", 0, 26, "OPTIONS", "/upload"},
        {"eight letters too long", "PROPFIND / HTTP/1.1\r\n", 22, 0, nullptr, nullptr},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n", 4, 0, nullptr, nullptr},
        {"HTTP/1.10 passes", "GET / HTTP/1.10\r\n", 0, 17, "GET", "/"},
        {"two spaces before the target", "GET  / HTTP/1.1\r\n", 4, 0, nullptr, nullptr},
        {"empty method", " / HTTP/1.1\r\n", 0, 13, "", "/"},
    };
}

// Every prefix must answer "need more" or already the final answer; the
// whole row gives the final answer.
TEST(PlainRequestLine, TableWholeAndEveryPrefix) {
    for (const PlainLineRow& row : plain_line_rows()) {
        SCOPED_TRACE(row.label);
        HttpRequest request{};
        std::size_t consumed = 0;
        // A wrong code ends the whole test here, since the fields checked below mean nothing
        // without a parsed line.
        ASSERT_EQ(parse_plain_request_line(row.bytes, request, consumed), row.code);
        if (row.code == 0) {
            EXPECT_EQ(consumed, row.consumed);
            // Holds for the "HTTP/1.10" row too: the stored version has no trailing zero digit.
            EXPECT_STREQ(request.version.data(), "HTTP/1.1");
            EXPECT_STREQ(request.method.data(), row.method);
            if (row.target != nullptr) {
                EXPECT_STREQ(request.target.data(), row.target);
            }
        }
        // Each prefix gets a new request, so nothing stored by a shorter one can help a longer one
        // to pass.
        expect_prefixes_agree(row.bytes, row.code, row.consumed, [](std::string_view prefix, std::size_t& used) {
            HttpRequest partial{};
            return parse_plain_request_line(prefix, partial, used);
        });
    }
}

// ---- plain header lines ----

struct PlainHeaderRow {
    const char* label;
    std::string bytes;
    int code;
    std::size_t consumed;  // checked when code is 0
    int entries;           // entries with a name or a value stored
};

// Header lines "Ha0: v", "Hb1: v", ... appended in place: GCC 12 at -O3 takes
// a literal prepended to a temporary string for an overlapping copy.
std::string numbered_header_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += 'H';
        lines += static_cast<char>('a' + i % 26);
        lines += std::to_string(i);
        lines += ": v\r\n";
    }
    return lines;
}

// The consumed count includes the blank line and stops before a body. Code 3 is a line without a
// colon and space, 1 a CR without its LF, 22 a name over 31 or a value over 255, and 2 a line over
// 288 characters. A name of 32 with a value of 255 makes 289 and gets 2, so the line's length is
// judged before the name's. With 24 entries stored the parser succeeds without looking for a blank
// line, having taken 206 bytes.
std::vector<PlainHeaderRow> plain_header_rows() {
    const std::string thirty = numbered_header_lines(30);
    const std::string first_24_lines = numbered_header_lines(24);
    const std::string with_blank = thirty + "\r\n";
    return {
        {"one line then body", "Host: 10.0.0.2\r\n\r\nBODY", 0, 18, 1},
        {"blank line alone", "\r\n", 0, 2, 0},
        {"digit in a name", "X1: a\r\n\r\n", 0, 9, 1},
        {"colon ends the line", "Accept:\r\n\r\n", 0, 11, 1},
        {"colon first", ": v\r\n\r\n", 0, 7, 1},
        {"no space after colon", "Host:10.0.0.2\r\n\r\n", 3, 0, 0},
        {"no colon", "NoColon\r\n\r\n", 3, 0, 0},
        {"second line refused, first kept", "A: 1\r\nB:2\r\n\r\n", 3, 0, 1},
        {"bare CR", "Host: a\rb\r\n", 1, 0, 0},
        {"name of 31", header_line(repeat('n', 31), 1) + "\r\n", 0, 38, 1},
        {"name of 32", header_line(repeat('n', 32), 1) + "\r\n", 22, 0, 0},
        {"value of 255", header_line("N", 255) + "\r\n", 0, 262, 1},
        {"value of 256", header_line("N", 256) + "\r\n", 22, 0, 0},
        {"line of 288", header_line(repeat('n', 31), 255) + "\r\n", 0, 292, 1},
        {"line of 289", header_line(repeat('n', 32), 255) + "\r\n", 2, 0, 0},
        {"30 lines: 24 stored, the rest left", with_blank, 0, first_24_lines.size(), 24},
    };
}

// Looks at the whole table instead of stopping at an empty name, because the plain parser stores a
// line that starts with its colon as a value without a name.
int stored_entries(const HeaderTable& headers) {
    int count = 0;
    for (const HeaderField& field : headers) {
        if (field.name[0] != '\0' || field.value[0] != '\0') {
            ++count;
        }
    }
    return count;
}

TEST(PlainHeaderFields, TableWholeAndEveryPrefix) {
    for (const PlainHeaderRow& row : plain_header_rows()) {
        SCOPED_TRACE(row.label);
        HeaderTable headers{};
        std::size_t consumed = 0;
        ASSERT_EQ(parse_plain_header_fields(row.bytes, headers, consumed), row.code);
        // Checked for refused rows as well: "A: 1" stays in the table although the line after it
        // fails with code 3.
        EXPECT_EQ(stored_entries(headers), row.entries);
        if (row.code == 0) {
            EXPECT_EQ(consumed, row.consumed);
        }
        expect_prefixes_agree(row.bytes, row.code, row.consumed, [](std::string_view prefix, std::size_t& used) {
            HeaderTable partial{};
            return parse_plain_header_fields(prefix, partial, used);
        });
    }
}

// Names keep their letter case and values their trailing space. Only the first colon and space
// split a line, so "X: a: b " has the value "a: b ".
TEST(PlainHeaderFields, FieldsAsReceived) {
    HeaderTable headers{};
    std::size_t consumed = 0;
    ASSERT_EQ(parse_plain_header_fields("HOST: 10.0.0.2\r\nAccept:\r\nX: a: b \r\n\r\n", headers, consumed), 0);
    EXPECT_STREQ(headers[0].name.data(), "HOST");
    EXPECT_STREQ(headers[0].value.data(), "10.0.0.2");
    EXPECT_STREQ(headers[1].name.data(), "Accept");
    EXPECT_STREQ(headers[1].value.data(), "");
    EXPECT_STREQ(headers[2].value.data(), "a: b ");
}

// ---- secure request line ----

// The secure parsers' answer as one number: the bytes taken, or the code.
int secure_line_end(std::string_view text, HttpRequest& request) {
    // One number is enough here because the rows know -1 as the only refusal, which no count can
    // equal. The plain parsers' codes, such as 5 or 22, could be mistaken for counts.
    std::size_t consumed = 0;
    const int code = parse_secure_request_line(text, request, consumed);
    return code == 0 ? static_cast<int>(consumed) : code;
}

// The same folding for a header block, where the count includes the blank line.
int secure_block_end(std::string_view text, HeaderTable& headers) {
    std::size_t consumed = 0;
    const int code = parse_secure_header_fields(text, headers, consumed);
    return code == 0 ? static_cast<int>(consumed) : code;
}

// The three fields are compared for refused lines too, so a row records what was stored before the
// refusal; a field not reached stays empty.
struct SecureLineRow {
    const char* label;
    std::string text;
    // The bytes taken with the line's CR and the byte after it, or the refusal code.
    int result;
    const char* method;
    const char* target;
    const char* version;
};

// Shows where the secure parser parts from the plain one. A second space becomes the first
// character of the target, the version may be any that fits eight characters, and the byte after
// the CR is counted without being read, so "\rX" ends a line. The longest target is 253: 4 bytes
// for "GET ", 253, a space, 8 for the version and 2 for the line end make 268.
std::vector<SecureLineRow> secure_line_rows() {
    return {
        {"simple", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 16, "GET", "/", "HTTP/1.1"},
        {"two spaces: target of a space and a slash", "GET  / HTTP/1.1\r\n", 17, "GET", " /", "HTTP/1.1"},
        {"HTTP/1.0 is the caller's to refuse", "GET / HTTP/1.0\r\n", 16, "GET", "/", "HTTP/1.0"},
        {"HTTP/1.10 too long", "GET / HTTP/1.10\r\n", -1, "GET", "/", ""},
        {"byte after CR not examined", "GET / HTTP/1.1\rX", 16, "GET", "/", "HTTP/1.1"},
        {"PATCH parses", "PATCH /upload/x HTTP/1.1\r\n", 26, "PATCH", "/upload/x", "HTTP/1.1"},
        {"eight letters too long", "PROPFIND / HTTP/1.1\r\n", -1, "", "", ""},
        {"HEAD parses", "HEAD / HTTP/1.1\r\n", 17, "HEAD", "/", "HTTP/1.1"},
        {"empty", "", -1, "", "", ""},
        {"target of 253", "GET /" + repeat('t', 252) + " HTTP/1.1\r\n", 268, "GET", nullptr, "HTTP/1.1"},
        {"target of 254", "GET /" + repeat('t', 253) + " HTTP/1.1\r\n", -1, "GET", "", ""},
        {"first character taken whatever it is", "~ / HTTP/1.1\r\n", 14, "~", "/", "HTTP/1.1"},
        {"control byte as first character", "\r / HTTP/1.1\r\n", -1, "", "", ""},
        {"LF inside the target", "GET /a\nb HTTP/1.1\r\n", -1, "GET", "", ""},
        {"escape byte in the version", "GET / HTTP/1.\x1b\r\n", -1, "GET", "/", ""},
        {"DEL in the method", "G\x7fT / HTTP/1.1\r\n", -1, "", "", ""},
    };
}

TEST(SecureRequestLine, TableWholeAndEveryPrefix) {
    for (const SecureLineRow& row : secure_line_rows()) {
        SCOPED_TRACE(row.label);
        HttpRequest request{};
        ASSERT_EQ(secure_line_end(row.text, request), row.result);
        EXPECT_STREQ(request.method.data(), row.method);
        // A null target marks the row whose target is too long to spell out.
        if (row.target != nullptr) {
            EXPECT_STREQ(request.target.data(), row.target);
        }
        EXPECT_STREQ(request.version.data(), row.version);
        // Starts at one byte, not none: the secure parsers answer empty input with -1, as the
        // "empty" row expects, and that would contradict the rows that succeed.
        for (std::size_t k = 1; k < row.text.size(); ++k) {
            HttpRequest partial{};
            // The view is cut without copying the row's text, which lives until the loop ends.
            const int result = secure_line_end(std::string_view(row.text).substr(0, k), partial);
            if (result != kParseNeedMore) {
                EXPECT_EQ(result, row.result) << "prefix " << k;
            }
        }
    }
}

// ---- secure header lines ----

struct SecureHeaderRow {
    const char* label;
    std::string text;
    // The bytes taken with the blank line, or the refusal code.
    int result;
    int entries;
};

// Names here may hold letters, hyphens and stops but no digits or underscores, and a colon at the
// end of the line is refused, where the plain parser takes both the digit and the bare colon.
// After 24 entries two more bytes are counted unread: 24 times 6 plus 2 is 146.
std::vector<SecureHeaderRow> secure_header_rows() {
    std::string twenty_four;
    for (int i = 0; i < 24; ++i) {
        twenty_four += "H: v\r\n";
    }
    // 7 lines of 260 bytes and one of 176: with the blank line exactly 1998 bytes.
    std::string at_limit;
    for (int i = 0; i < 7; ++i) {
        at_limit += header_line("A", 255);
    }
    // In the limit rows, 7 times 260 plus 176 plus the blank line's 2 makes 1998. One more value
    // character makes 1999 and is refused, although all 8 lines are already stored.
    return {
        {"one line", "Host: 10.0.0.2\r\n\r\nbody", 18, 1},
        {"names of letters, hyphens, stops", "X.Y-z: a\r\n\r\n", 12, 1},
        {"no space after colon", "Host:10.0.0.2\r\n\r\n", -1, 0},
        {"second line fails, first kept", "Accept: a\r\nHost:x\r\n\r\n", -1, 1},
        {"digit in a name", "X1: a\r\n\r\n", -1, 0},
        {"underscore in a name", "My_Name: a\r\n\r\n", -1, 0},
        {"colon ends the line", "Host:\r\n\r\n", -1, 0},
        {"empty value swallows the next line", "Empty: \r\nHost: x\r\n\r\n", 20, 1},
        {"name of 31", header_line(repeat('n', 31), 1) + "\r\n", 38, 1},
        {"name of 32", header_line(repeat('n', 32), 1) + "\r\n", -1, 0},
        {"value of 255", header_line("N", 255) + "\r\n", 262, 1},
        {"value of 256", header_line("N", 256) + "\r\n", -1, 0},
        {"24 entries, next two bytes not examined", twenty_four + "XX", 146, 24},
        {"block of 1998", at_limit + header_line("A", 171) + "\r\n", 1998, 8},
        {"block of 1999", at_limit + header_line("A", 172) + "\r\n", -1, 8},
        {"empty", "", -1, 0},
    };
}

TEST(SecureHeaderFields, TableWholeAndEveryPrefix) {
    for (const SecureHeaderRow& row : secure_header_rows()) {
        SCOPED_TRACE(row.label);
        HeaderTable headers{};
        ASSERT_EQ(secure_block_end(row.text, headers), row.result);
        // Entries stored before a refusal stay in the table, so a caller must go by the code and
        // not by what the table holds.
        EXPECT_EQ(stored_entries(headers), row.entries);
        for (std::size_t k = 1; k < row.text.size(); ++k) {
            HeaderTable partial{};
            const int result = secure_block_end(std::string_view(row.text).substr(0, k), partial);
            if (result != kParseNeedMore) {
                EXPECT_EQ(result, row.result) << "prefix " << k;
            }
        }
    }
}

// The value begins right after the colon and space, here with the line's own CR, and runs to the
// next CR. The Host line thus becomes part of the value and no second entry is stored: 9 bytes up
// to the first LF, 9 for the Host line and 2 for the blank line make 20.
TEST(SecureHeaderFields, EmptyValueTakesTheFollowingLine) {
    HeaderTable headers{};
    ASSERT_EQ(secure_block_end("Empty: \r\nHost: x\r\n\r\n", headers), 20);
    EXPECT_STREQ(headers[0].name.data(), "Empty");
    EXPECT_STREQ(headers[0].value.data(), "\r\nHost: x");
    EXPECT_STREQ(headers[1].name.data(), "");
}

// ---- header lookup ----

TEST(FindHeader, WholeNameIgnoringCase) {
    // The names are chosen to mislead a careless match: "Hostname" stands before "HOST" and
    // "Content-Length-X" extends a name that is looked up.
    HeaderTable headers{};
    const char* names[] = {"Hostname", "content-length", "Content-Length-X", "HOST", "Cookie"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::string_view(names[i]).copy(headers[i].name.data(), headers[i].name.size() - 1);
    }
    // The result is the entry's index. A match on the beginning alone would give 0, for
    // "Hostname".
    EXPECT_EQ(find_header(headers, "Host"), 3);
    EXPECT_EQ(find_header(headers, "Content-Length"), 1);
    EXPECT_EQ(find_header(headers, "cookie"), 4);
    // A shorter name must not match a longer entry either.
    EXPECT_EQ(find_header(headers, "Hos"), -1);
    EXPECT_EQ(find_header(headers, "Accept"), -1);

    // An empty name ends the table.
    headers[2].name.fill('\0');
    // "HOST" still stands at index 3, but the search stops at the emptied entry 2. Tables must
    // therefore be filled without gaps.
    EXPECT_EQ(find_header(headers, "Host"), -1);
}

}  // namespace
}  // namespace bw
