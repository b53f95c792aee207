// The grid's write rules, through the public console calls on an offscreen
// console.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace bw {
namespace {

// The length decides how much is taken, so a blank cell gives an empty string.
std::string text_of(const ConsoleCell& cell) { return std::string(cell.text.data(), cell.length); }

void write(std::string_view bytes) { console_write(bytes.data(), bytes.size()); }

class ConsoleGridTest : public ::testing::Test {
protected:
    // The grid is shared by the whole process, so each test opens a fresh one and does not see
    // cells, position or attribute left by another.
    void SetUp() override { console_open_offscreen(); }
};

TEST_F(ConsoleGridTest, StartsBlankInLightGrey) {
    EXPECT_EQ(console_attribute(), 0x0007);
    const ConsoleCell cell = console_cell(0, 0);
    EXPECT_EQ(cell.length, 0);
    // The current attribute is 7, but a cell gets an attribute only when it is written, so an
    // untouched one still reads 0.
    EXPECT_EQ(cell.attribute, 0);
}

TEST_F(ConsoleGridTest, WritesOneCellPerByteInTheCurrentAttribute) {
    console_set_position(5, 3);
    // Uses a bit above the low byte, so the check on the cell also shows that all sixteen bits are
    // kept.
    console_set_attribute(0x800F);
    write("ab\x1b[");
    EXPECT_EQ(text_of(console_cell(5, 3)), "a");
    EXPECT_EQ(text_of(console_cell(6, 3)), "b");
    EXPECT_EQ(text_of(console_cell(7, 3)), "\x1b");  // stored as written, not interpreted
    EXPECT_EQ(text_of(console_cell(8, 3)), "[");
    EXPECT_EQ(console_cell(8, 3).attribute, 0x800F);
    EXPECT_EQ(console_cell(9, 3).length, 0);
    EXPECT_EQ(console_cell(4, 3).length, 0);
    EXPECT_EQ(console_cell(5, 4).length, 0);
}

TEST_F(ConsoleGridTest, NextWriteContinuesAfterTheLastCell) {
    console_set_position(0, 1);
    write("ab");
    console_set_attribute(0x0006);
    // The literal is split before "d", which is a hex digit and would otherwise be read as part of
    // the escape.
    write("c\xc3\xa9" "d");
    EXPECT_EQ(text_of(console_cell(2, 1)), "c");
    EXPECT_EQ(text_of(console_cell(3, 1)), "\xc3\xa9");
    EXPECT_EQ(text_of(console_cell(4, 1)), "d");
    EXPECT_EQ(console_cell(4, 1).attribute, 0x0006);
    // Changing the attribute affects later writes only; the cell written before it keeps light
    // grey.
    EXPECT_EQ(console_cell(1, 1).attribute, 0x0007);
}

TEST_F(ConsoleGridTest, NeverWrapsPastTheLastColumn) {
    // Columns 117 to 119 take "xyz" and the last two letters are dropped. The position stays
    // beyond the edge, so the next write is dropped too instead of starting row 3 or overwriting
    // the "z".
    console_set_position(117, 2);
    write("xyzzy");
    EXPECT_EQ(text_of(console_cell(117, 2)), "x");
    EXPECT_EQ(text_of(console_cell(119, 2)), "z");
    EXPECT_EQ(console_cell(0, 3).length, 0);
    write("more");
    EXPECT_EQ(console_cell(0, 3).length, 0);
    EXPECT_EQ(text_of(console_cell(119, 2)), "z");
}

TEST_F(ConsoleGridTest, ZeroByteWritesABlankCell) {
    console_set_position(0, 0);
    write("ab");
    console_set_position(0, 0);
    console_set_attribute(0x0000);
    // The length is given explicitly because a view built from the literal alone would end at the
    // leading zero byte. The zero clears the "a" and still moves on one column, so "c" replaces
    // "b".
    write(std::string_view("\0c", 2));
    EXPECT_EQ(console_cell(0, 0).length, 0);
    EXPECT_EQ(console_cell(0, 0).attribute, 0x0000);
    EXPECT_EQ(text_of(console_cell(1, 0)), "c");
}

TEST_F(ConsoleGridTest, Utf8SequencesTakeOneCellAndBrokenBytesOneEach) {
    struct Row {
        const char* name;
        std::string_view bytes;
        std::vector<std::string> cells;
    };
    // Bytes that do not form a valid character are kept one per cell. That includes well-shaped
    // but forbidden sequences: the overlong row spells "/" in two bytes, the surrogate row is
    // U+D800 and the last row is U+110000.
    const Row rows[] = {
        {"two bytes", "\xc3\xa9", {"\xc3\xa9"}},
        {"three bytes", "\xe2\x94\x80x", {"\xe2\x94\x80", "x"}},
        {"four bytes", "\xf0\x9f\x98\x80", {"\xf0\x9f\x98\x80"}},
        {"stray continuation", "\x80" "a", {"\x80", "a"}},
        {"cut at the end", "a\xe2\x94", {"a", "\xe2", "\x94"}},
        {"cut by ascii", "\xe2" "ab", {"\xe2", "a", "b"}},
        {"overlong", "\xc0\xaf", {"\xc0", "\xaf"}},
        {"surrogate", "\xed\xa0\x80", {"\xed", "\xa0", "\x80"}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {"\xf4", "\x90", "\x80", "\x80"}},
    };
    for (const Row& row : rows) {
        // A new grid for each row, since cells left by a longer earlier row would break the check
        // that the cell after the last one is blank.
        console_open_offscreen();
        console_set_position(10, 0);
        write(row.bytes);
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            EXPECT_EQ(text_of(console_cell(10 + static_cast<int>(i), 0)), row.cells[i]) << row.name << " cell " << i;
        }
        EXPECT_EQ(console_cell(10 + static_cast<int>(row.cells.size()), 0).length, 0) << row.name;
    }
}

// Wide characters take two cells, the second marked; marks join the cell
// before them; overwriting half of a wide character blanks the other half.
TEST_F(ConsoleGridTest, WideCharactersAndMarksKeepTheirCells) {
    console_set_position(0, 0);
    // Cells used: the ideograph 0 and 1, "a" 2, the accented "e" 3, the joined emoji 4 and 5, "b"
    // 6. That leaves the position at column 7.
    write("\xe5\x86\x99" "a" "e\xcc\x81" "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb" "b");
    EXPECT_EQ(text_of(console_cell(0, 0)), "\xe5\x86\x99");
    EXPECT_TRUE(console_cell(1, 0).continuation);
    EXPECT_EQ(text_of(console_cell(2, 0)), "a");
    EXPECT_EQ(text_of(console_cell(3, 0)), "e\xcc\x81");
    EXPECT_EQ(text_of(console_cell(4, 0)), "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb");
    EXPECT_TRUE(console_cell(5, 0).continuation);
    EXPECT_EQ(text_of(console_cell(6, 0)), "b");
    std::int16_t column = 0;
    std::int16_t row = 0;
    console_position(&column, &row);
    EXPECT_EQ(column, 7);

    console_set_position(1, 0);  // over the second half of the first
    write("x");
    EXPECT_EQ(console_cell(0, 0).length, 0);
    EXPECT_EQ(text_of(console_cell(1, 0)), "x");
    // The new character covers columns 3 and 4. Column 4 was the first half of the emoji, so its
    // second half in column 5 must be blanked and lose its continuation mark.
    console_set_position(3, 0);  // a wide one over the accented e and the first half of the next
    write("\xe5\x86\x99");
    EXPECT_TRUE(console_cell(4, 0).continuation);
    EXPECT_FALSE(console_cell(5, 0).continuation);
    EXPECT_EQ(console_cell(5, 0).length, 0);

    // At the last column there is no room for both halves: nothing is drawn.
    console_set_position(kConsoleColumns - 1, 1);
    write("\xe5\x86\x99");
    EXPECT_EQ(console_cell(kConsoleColumns - 1, 1).length, 0);
}

TEST_F(ConsoleGridTest, OutsideTheGridNothingIsStoredAndCellsReadBlank) {
    // Characters left of the grid still advance the position: "a" and "b" fall on columns -2 and
    // -1, and "c" lands in column 0.
    console_set_position(-2, 0);
    write("abc");
    EXPECT_EQ(text_of(console_cell(0, 0)), "c");
    // Rows run from 0 to kConsoleRows - 1, so this is the first row below the grid and -1 the
    // first above it. Reading such cells must give a blank as well.
    console_set_position(0, kConsoleRows);
    write("lost");
    console_set_position(0, -1);
    write("lost");
    EXPECT_EQ(console_cell(0, kConsoleRows).length, 0);
    EXPECT_EQ(console_cell(kConsoleColumns, 0).length, 0);
    EXPECT_EQ(console_cell(-1, -1).length, 0);
}

}  // namespace
}  // namespace bw
