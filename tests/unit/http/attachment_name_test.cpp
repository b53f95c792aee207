// The Content-Disposition a download goes out with, read back by the
// program's own reader as a client would.
#include "http/attachment_name.h"

#include <gtest/gtest.h>

#include <string>

#include "http/content_disposition.h"

namespace bw {
namespace {

// The name goes out twice, as a quoted fallback and as a percent-encoded UTF-8 form. The fallback
// turns a quote, a backslash, a control byte and each byte of a non-ASCII character into an
// underscore, so the three bytes of the euro sign in the second row become ___, while the other
// form keeps them as %E2%82%AC.
TEST(AttachmentName, PlainFallbackAndEncodedName) {
    const struct {
        std::string name;
        std::string value;
    } rows[] = {
        {"report.pdf", "attachment; filename=\"report.pdf\"; filename*=UTF-8''report.pdf"},
        {"\xe2\x82\xac rates.txt", "attachment; filename=\"___ rates.txt\"; filename*=UTF-8''%E2%82%AC%20rates.txt"},
        {"a\"b\\c.txt", "attachment; filename=\"a_b_c.txt\"; filename*=UTF-8''a%22b%5Cc.txt"},
        {"x;y=z%.txt", "attachment; filename=\"x;y=z%.txt\"; filename*=UTF-8''x%3By%3Dz%25.txt"},
        {"tab\tnew\nline", "attachment; filename=\"tab_new_line\"; filename*=UTF-8''tab%09new%0Aline"},
        {"a!#$&+-.^_`|~b", "attachment; filename=\"a!#$&+-.^_`|~b\"; filename*=UTF-8''a!#$&+-.^_`|~b"},
    };
    for (const auto& row : rows) {
        std::string value;
        format_attachment_disposition(row.name, value);
        EXPECT_EQ(value, row.value);
    }
}

// The reader prefers filename*, so this checks the encoded form: a fallback such as back_slash
// would not compare equal to the name.
TEST(AttachmentName, ReadsBackAsTheName) {
    const std::string names[] = {"report.pdf", "\xe6\x97\xa5\xe6\x9c\xac.pdf", "caf\xc3\xa9 \"menu\".txt",
                                 "100% sure;.txt", "\xf0\x9f\x8e\xab ticket.png", "back\\slash"};
    for (const std::string& name : names) {
        std::string value;
        format_attachment_disposition(name, value);
        DispositionName read{};
        ASSERT_EQ(read_disposition_name(value, read), 0) << value;
        EXPECT_EQ(std::string(read.data()), name);
    }
}

}  // namespace
}  // namespace bw
