// Lines typed or dropped into the console: the forms terminals type a
// dropped file's path in, and the number that takes an offer back.
#include "offer/typed_line.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(TypedLine, PathsAsTerminalsTypeThem) {
    const struct {
        std::string line;
        bool backslash_escapes;
        int kind;
        std::string path;
    } rows[] = {
        {"/home/ann/report.pdf", true, kTypedPath, "/home/ann/report.pdf"},
        {"  '/home/ann/my report.pdf'  ", true, kTypedPath, "/home/ann/my report.pdf"},
        {"'/home/ann/it'\\''s.pdf' ", true, kTypedPath, "/home/ann/it's.pdf"},
        {"\"/home/ann/my \\\"best\\\" report.pdf\"", true, kTypedPath, "/home/ann/my \"best\" report.pdf"},
        {"/home/ann/my\\ report\\ \\(1\\).pdf", true, kTypedPath, "/home/ann/my report (1).pdf"},
        {"file:///home/ann/my%20report.pdf", true, kTypedPath, "/home/ann/my report.pdf"},
        {"file://localhost/tmp/%C3%A9t%C3%A9.txt", true, kTypedPath, "/tmp/\xc3\xa9t\xc3\xa9.txt"},
        {"report.pdf\r", true, kTypedPath, "report.pdf"},
        {"./7", true, kTypedPath, "./7"},
        {"\xe6\x97\xa5\xe6\x9c\xac.pdf", true, kTypedPath, "\xe6\x97\xa5\xe6\x9c\xac.pdf"},
        // Windows: a backslash is the separator, and a dropped path with spaces comes in double quotes.
        {"\"C:\\Users\\Ann\\My report.pdf\"", false, kTypedPath, "C:\\Users\\Ann\\My report.pdf"},
        {"C:\\Users\\Ann\\report.pdf", false, kTypedPath, "C:\\Users\\Ann\\report.pdf"},
        {"\\\\server\\share\\a.txt", false, kTypedPath, "\\\\server\\share\\a.txt"},
        // Numbers take back.
        {"3", true, kTypedNumber, ""},
        {" 12 ", true, kTypedNumber, ""},
        // Nothing, or not one path.
        {"", true, kTypedEmpty, ""},
        {"   \t", true, kTypedEmpty, ""},
        {"/home/ann/a.pdf /home/ann/b.pdf", true, kTypedBroken, ""},
        {"my report.pdf", true, kTypedBroken, ""},
        {"'/home/ann/open", true, kTypedBroken, ""},
        {"\"/home/ann/open", true, kTypedBroken, ""},
        {"''", true, kTypedBroken, ""},
        {"file://server/share/a.txt", true, kTypedBroken, ""},
        {"file:///tmp/%zz", true, kTypedBroken, ""},
        {"file:///tmp/a%00b", true, kTypedBroken, ""},
        {std::string(5000, 'a'), true, kTypedBroken, ""},
    };
    for (const auto& row : rows) {
        TypedLine typed;
        EXPECT_EQ(read_typed_line(row.line, row.backslash_escapes, typed), row.kind) << row.line;
        EXPECT_EQ(std::string(typed.path.data()), row.path) << row.line;
    }
    TypedLine typed;
    ASSERT_EQ(read_typed_line(" 12 ", true, typed), kTypedNumber);
    EXPECT_EQ(typed.number, 12);
}

}  // namespace
}  // namespace bw
