// How many cells characters take, and cutting text to a width without
// splitting a character from its marks.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/text_width.h"

namespace bw {
namespace {

// Width and control status are separate answers: joiners, variation selectors and the byte order
// mark take no cell yet are not controls, while each control in the table counts as one cell.
TEST(TextWidth, CellsOfCharacters) {
    struct Row {
        const char* what;
        char32_t code;
        int cells;
        bool control;
    };
    const Row rows[] = {
        {"ASCII letter", U'a', 1, false},
        {"space", U' ', 1, false},
        {"Latin with its accent", U'\u00E9', 1, false},
        {"combining acute", 0x0301, 0, false},
        {"combining in the extended block", 0x1DC0, 0, false},
        {"CJK ideograph", U'\u5199', 2, false},
        {"hiragana", U'\u3042', 2, false},
        {"hangul syllable", U'\uAC00', 2, false},
        {"fullwidth A", U'\uFF21', 2, false},
        {"halfwidth katakana", U'\uFF76', 1, false},
        {"CJK extension B", 0x20000, 2, false},
        {"emoji face", 0x1F600, 2, false},
        {"emoji in the misc symbols", U'\u26A1', 2, false},
        {"text-style symbol", U'\u2603', 1, false},
        {"box drawing", U'\u2500', 1, false},
        {"zero-width joiner", 0x200D, 0, false},
        {"zero-width space", 0x200B, 0, false},
        {"variation selector 16", 0xFE0F, 0, false},
        {"skin tone modifier", 0x1F3FD, 0, false},
        {"byte order mark", 0xFEFF, 0, false},
        {"escape", 0x1B, 1, true},
        {"delete", 0x7F, 1, true},
        {"eight-bit control", 0x9B, 1, true},
        {"right-to-left override", 0x202E, 1, true},
        {"line separator", 0x2028, 1, true},
        {"isolate", 0x2067, 1, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(codepoint_cells(row.code), row.cells) << row.what;
        EXPECT_EQ(is_control_codepoint(row.code), row.control) << row.what;
    }
}

TEST(TextWidth, CutsBetweenCharactersAndKeepsMarks) {
    struct Row {
        const char* what;
        std::string_view text;
        // The limit for the cut only. The cells field is measured on the uncut text, so it can be
        // larger than this.
        int columns;
        std::string_view kept;
        int cells;  // of the whole text
    };
    // With 4 columns, "Cafe" fills all four, its accent adds nothing and stays, and "!" would be
    // the fifth cell. With 1 column, "ae" plus accent keeps only "a", for the accent must not
    // slide onto a letter it was not written for. The literal "a\xff" "b" is split because a hex
    // escape would take the following b as another digit.
    const Row rows[] = {
        {"ASCII", "abcdef", 4, "abcd", 6},
        {"CJK whole", "\xe5\x86\x99\xe7\x9c\x9f 2026.txt", 4, "\xe5\x86\x99\xe7\x9c\x9f", 13},
        {"CJK not halved", "\xe5\x86\x99\xe7\x9c\x9f", 3, "\xe5\x86\x99", 4},
        {"mark stays with its letter", "Cafe\xcc\x81!", 4, "Cafe\xcc\x81", 5},
        {"mark of a letter left out goes too", "ae\xcc\x81", 1, "a", 2},
        {"emoji sequence one piece", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb" "x", 2,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 3},
        {"emoji not halved", "a\xf0\x9f\x98\x80", 2, "a", 3},
        {"broken byte counts one", "a\xff" "b", 2, "a\xff", 3},
        {"nothing fits", "\xe5\x86\x99", 1, "", 2},
    };
    for (const Row& row : rows) {
        // The result is a count of bytes, not of cells, so it can go straight into substr: two
        // ideographs fit 4 columns and give 6 bytes.
        EXPECT_EQ(row.text.substr(0, bytes_within_cells(row.text, row.columns)), row.kept) << row.what;
        EXPECT_EQ(text_cells(row.text), row.cells) << row.what;
    }
}

}  // namespace
}  // namespace bw
