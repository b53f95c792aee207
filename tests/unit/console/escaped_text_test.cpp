// What a name from outside looks like on the screen: nothing in it reaches
// the terminal as a command or hides what follows, and a cut never splits a
// character or an escape.
#include "console/escaped_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace bw {
namespace {

std::string escaped(const std::string& text, int cells, int* used = nullptr) {
    std::array<char, 256> out{};
    const int taken = escape_for_screen(text, cells, out.data(), out.size());
    if (used != nullptr) *used = taken;
    return out.data();
}

TEST(EscapedText, ShowsWhatATerminalWouldActOnAsEscapes) {
    const struct {
        std::string text;
        std::string shown;
    } rows[] = {
        {"photo.jpg", "photo.jpg"},
        {"caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.txt", "caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.txt"},
        {"a\x1b[31mred", "a\\x1B[31mred"},
        {"line\nbreak\r\t\x7f", "line\\x0Abreak\\x0D\\x09\\x7F"},
        {"C:\\fakepath\\x", "C:\\\\fakepath\\\\x"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"\xc2\x9b" "31m", "\\u009B31m"},                            // C1 control sequence introducer
        {"invoice\xe2\x80\xae" "fdp.exe", "invoice\\u202Efdp.exe"},  // right-to-left override
        {"a\xe2\x80\x8b" "b\xef\xbb\xbf", "a\\u200Bb\\uFEFF"},        // zero width, byte-order mark
        {"bad\xff\xc3(end", "bad\\xFF\\xC3(end"},                     // no UTF-8
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                          // a surrogate is no character
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(escaped(row.text, 100), row.shown) << row.text;
}

TEST(EscapedText, ACutFallsBetweenCharactersAndEscapes) {
    const struct {
        std::string text;
        int cells;
        std::string shown;
        int used;
    } rows[] = {
        {"abcdef", 4, "abcd", 4},
        {"ab\x1b" "cd", 4, "ab", 2},     // "\x1B" needs four cells
        {"ab\x1b" "cd", 6, "ab\\x1B", 6},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9", 2},
        {"a\\b", 2, "a", 1},
        {"abc", 0, "", 0},
    };
    for (const auto& row : rows) {
        int used = -1;
        EXPECT_EQ(escaped(row.text, row.cells, &used), row.shown) << row.text << " in " << row.cells;
        EXPECT_EQ(used, row.used) << row.text;
    }
    // The caller's buffer bounds it too.
    std::array<char, 6> small{};
    escape_for_screen("abc\x1b" "def", 100, small.data(), small.size());
    EXPECT_STREQ(small.data(), "abc");
}

}  // namespace
}  // namespace bw
