/*
 * Checks the reader of Content-Disposition values against one table, comparing the returned code,
 * the bytes of the name and the zeros behind them. A value gives a name, or is well formed without
 * one (kDispositionNoName, also for an empty name), or is refused as kDispositionMalformed. The
 * rows come from a function that builds them, and the single test walks them in order, stopping at
 * the first wrong code.
 */
#include "http/content_disposition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// The reader takes a complete field value, so each row is fed whole.

struct DispositionRow {
    // Held as std::string because the rows around the longest name are put together at run time.
    std::string value;
    int code;
    // Empty for the other codes, which makes the test demand zeros from the first byte on.
    std::string name;  // when code is 0
};

std::vector<DispositionRow> disposition_rows() {
    // 511 bytes is the longest name the reader takes; with one more letter the value is refused
    // rather than cut.
    const std::string longest(511, 'a');
    // A quoted name drops a backslash and keeps the character after it, so \d reads as d. In
    // filename* the charset has to be UTF-8, in upper or lower case, and the language between the
    // single quotes may be empty. The decoded bytes must be valid UTF-8: %e2%82%ac passes as the
    // euro sign, while a lone %e9 or %c3 is refused.
    return {
        {"attachment; filename*=UTF-8''%e2%82%ac%20rates.txt", 0, "\xe2\x82\xac rates.txt"},
        {"attachment; filename*=utf-8'en'%E2%82%AC.txt", 0, "\xe2\x82\xac.txt"},
        {"attachment; filename*=UTF-8'de-CH'a!#$&+-.^_`|~.txt", 0, "a!#$&+-.^_`|~.txt"},
        {"attachment; filename=\"plain name.txt\"", 0, "plain name.txt"},
        {"attachment; filename=\"a\\\"b\\\\c\\d.txt\"", 0, "a\"b\\cd.txt"},
        {"attachment; filename=\"\xc3\xa9t\xc3\xa9.txt\"", 0, "\xc3\xa9t\xc3\xa9.txt"},
        {"inline; filename=name.txt", 0, "name.txt"},
        {"ATTACHMENT; FileName=name.txt", 0, "name.txt"},
        {"attachment;filename=a.txt", 0, "a.txt"},
        {" attachment ; filename = \"a.txt\" \t", 0, "a.txt"},
        {"attachment; size=12; filename=a.txt; creation-date=\"Wed, 12 Feb 1997 16:29:51 -0500\"", 0, "a.txt"},
        // filename* wins, whichever comes first.
        {"attachment; filename=\"old.txt\"; filename*=UTF-8''new.txt", 0, "new.txt"},
        {"attachment; FILENAME*=UTF-8''new.txt; filename=old.txt", 0, "new.txt"},
        // The reader does not judge the name: that is the caller's check.
        {"attachment; filename=\"../../etc/passwd\"", 0, "../../etc/passwd"},
        {"attachment; filename*=UTF-8''%0a.txt", 0, "\n.txt"},
        {"attachment; filename=\"" + longest + "\"", 0, longest},
        {"attachment; filename=\"" + longest + "a\"", kDispositionMalformed, ""},

        {"attachment", kDispositionNoName, ""},
        {"inline; size=12", kDispositionNoName, ""},
        {"attachment; filename=\"\"", kDispositionNoName, ""},
        {"attachment; filename*=UTF-8''", kDispositionNoName, ""},

        {"", kDispositionMalformed, ""},
        {"form-data; name=\"file\"; filename=\"a.txt\"", kDispositionMalformed, ""},
        {"attachments; filename=a.txt", kDispositionMalformed, ""},
        {"attachment;", kDispositionMalformed, ""},
        {"attachment filename=a.txt", kDispositionMalformed, ""},
        {"attachment; filename", kDispositionMalformed, ""},
        {"attachment; filename=", kDispositionMalformed, ""},
        {"attachment; filename=a b.txt", kDispositionMalformed, ""},
        {"attachment; filename=\"a.txt", kDispositionMalformed, ""},
        {"attachment; filename=\"a\x01.txt\"", kDispositionMalformed, ""},
        {"attachment; filename=\"\xe9t\xe9.txt\"", kDispositionMalformed, ""},  // Latin-1, not UTF-8
        {"attachment; filename=a.txt; filename=b.txt", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''a.txt; filename*=UTF-8''b.txt", kDispositionMalformed, ""},
        {"attachment; filename*=ISO-8859-1''%e9.txt", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''%e9.txt", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''%c3", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''%zz.txt", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''a%e", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''a%00.exe", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''a*b", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8''a'b", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8'a.txt", kDispositionMalformed, ""},
        {"attachment; filename*=UTF-8'e n'a.txt", kDispositionMalformed, ""},
        {"attachment; filename*=\"UTF-8''a.txt\"", kDispositionMalformed, ""},
        // A broken filename* refuses even with a good filename beside it.
        {"attachment; filename=a.txt; filename*=UTF-8''%ff", kDispositionMalformed, ""},
    };
}

TEST(DispositionName, TableOfValues) {
    for (const DispositionRow& row : disposition_rows()) {
        SCOPED_TRACE(row.value);
        DispositionName name;
        // Filled with x first, so the zeros found later can only come from the reader.
        name.fill('x');
        ASSERT_EQ(read_disposition_name(row.value, name), row.code);
        // The length comes from the expected name, so a result that is too long passes here and is
        // caught by the zero check below.
        EXPECT_EQ(std::string(name.data(), row.name.size()), row.name);
        // The buffer is zero behind the name, and all zero after a refusal.
        for (std::size_t i = row.name.size(); i < name.size(); ++i) {
            ASSERT_EQ(name[i], '\0') << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace bw
