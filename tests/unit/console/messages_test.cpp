// The message table and the printing rules, read back from the offscreen grid.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console/messages.h"
#include "platform/console.h"
#include "screen_text.h"

namespace bw {
namespace {

// Checks the message table, then what the printing functions leave on the offscreen console. The
// table is walked entry by entry up to its terminator. Each PrintCase goes through the
// print_message overload its argument kind selects, and the cells and attribute are read back; the
// remaining tests cover long arguments, two threads and positioned writes. Write position and
// attribute belong to the console and last between calls, so the printing tests open it afresh and
// set the position themselves or use the functions that take one.
TEST(MessageTable, LengthsAreTheTextsOwnButForTheFixedExceptions) {
    int entries = 0;
    for (const ConsoleMessage* entry = message_table(); entries < 1000; ++entry, ++entries) {
        // The length is the text's own except where it deliberately reaches
        // the terminating zero or stops short.
        const std::size_t text_length = std::strlen(entry->text);
        switch (entry->id) {
            case 3:
            case 41:
            case 44:
            case 45: EXPECT_EQ(entry->length, text_length + 1) << "id " << entry->id; break;
            // 29 characters end right after "(DecryptMessage", leaving out the last five of the
            // text, which hold the place for the number.
            case 42: EXPECT_EQ(entry->length, 29u); EXPECT_EQ(text_length, 34u); break;
            default: EXPECT_EQ(entry->length, text_length) << "id " << entry->id; break;
        }
        // Tested after the switch, so the terminator's own length is checked as well.
        if (entry->id == kMsgTerminator) break;
    }
    EXPECT_LT(entries, 1000) << "the table has no terminator";
    EXPECT_EQ(find_message(kMsgTooManyAddresses).attribute, 0x0007u);
    EXPECT_EQ(find_message(kMsgBarCell).attribute, 0x8476u);
}

// One print call and its expected result. The argument kind decides whether text or number is
// used; the other one is ignored and stays null or zero.
struct PrintCase {
    const char* name;
    std::uint32_t id;
    enum { kNone, kText, kNumber } argument;
    const char* text;
    long long number;
    std::string cells;  // written cells, '_' for a blank one (the zero byte)
    std::uint16_t attribute;
};

// GoogleTest finds this function by argument-dependent lookup and names the case with it in
// failure messages, where it would otherwise dump the struct's bytes.
void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.name; }

class PrintMessage : public ::testing::TestWithParam<PrintCase> {
protected:
    void SetUp() override { console_open_offscreen(); }
};

TEST_P(PrintMessage, WritesTheCellsInTheMessageAttribute) {
    const PrintCase& c = GetParam();
    // The cast lets a case use an id the table has no entry for, such as 22 or 99.
    const auto id = static_cast<MessageId>(c.id);
    console_set_position(3, 4);
    switch (c.argument) {
        case PrintCase::kNone: print_message(id); break;
        case PrintCase::kText: print_message(id, c.text); break;
        case PrintCase::kNumber: print_message(id, c.number); break;
    }
    EXPECT_EQ(console_attribute(), c.attribute) << "the attribute stays in effect";
    // A marker shows where the write position ended: a zero byte takes a cell.
    console_write("|", 1);
    // Two cells more than expected are read: the marker, and a blank proving that nothing was
    // written after it.
    EXPECT_EQ(screen_text(3, 4, static_cast<int>(c.cells.size()) + 2), c.cells + "|_");
    // For a case that writes no cells this is the marker's own cell, which carries the attribute
    // the message left in effect.
    EXPECT_EQ(console_cell(3, 4).attribute, c.attribute);
}

// Without an argument the raw text goes out at its stored length, placeholders and any counted
// zero byte included. With one, the formatted text decides the length: id 42 stops after 29
// characters when printed alone, but with a number it runs on to the closing bracket. Id 3
// likewise loses its trailing zero cell once the address is filled in.
INSTANTIATE_TEST_SUITE_P(
    Rules, PrintMessage,
    ::testing::Values(
        PrintCase{"StoredLengthReachesTheZero", 44, PrintCase::kNone, nullptr, 0,
                  "Error because the network is congested._", 0x0007},
        PrintCase{"UrlFilledWithTheAddress", 3, PrintCase::kText, "192.168.1.20", 0, "http://192.168.1.20/", 0x800F},
        PrintCase{"UrlWithoutArgumentIsRaw", 3, PrintCase::kNone, nullptr, 0, "http://%s/_", 0x800F},
        PrintCase{"ShortStoredLengthCutsTheText", 42, PrintCase::kNone, nullptr, 0, "Please retry. (DecryptMessage",
                  0x0007},
        PrintCase{"HexNumber", 42, PrintCase::kNumber, nullptr, 0x80090317LL, "Please retry. (DecryptMessage: 80090317)",
                  0x0007},
        PrintCase{"ZeroCountsAsNoArgument", 20, PrintCase::kNumber, nullptr, 0, "Cannot serve the resource error: %i",
                  0x0007},
        PrintCase{"NegativeNumber", 20, PrintCase::kNumber, nullptr, -5, "Cannot serve the resource error: -5", 0x0007},
        PrintCase{"PercentNumber", 31, PrintCase::kNumber, nullptr, 42, "  42 % ", 0x000F},
        PrintCase{"PercentRaw", 31, PrintCase::kNone, nullptr, 0, "  %hu %% ", 0x000F},
        PrintCase{"NoPlaceholderIgnoresTheText", 23, PrintCase::kText, "ignored", 0, "Cannot create \"log\" directory",
                  0x0007},
        PrintCase{"MissingIdIsOneBlackZeroCell", 22, PrintCase::kNone, nullptr, 0, "_", 0x0000},
        PrintCase{"UnknownIdWithTextIsEmpty", 99, PrintCase::kText, "x", 0, "", 0x0000}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

// A path longer than the 1024-byte buffer is cut, not written past it (the
// sanitizer build watches the buffer).
TEST(PrintMessageLimits, LongArgumentIsCutNotOverflowed) {
    console_open_offscreen();
    const std::string path(2000, 'p');
    const std::string expected = "Cannot create log file (" + path;
    console_set_position(0, 1);
    print_message(kMsgCannotCreateLogFile, path.c_str());
    // The 120 cells compared hold the 24 characters before the path and the first 96 of its 2000
    // letters.
    EXPECT_EQ(screen_text(0, 1, 120), expected.substr(0, 120));
}

// Two services print whole lines at once: a line never picks up another
// line's attribute or position halfway.
TEST(PrintMessageLimits, PositionedPrintsFromTwoThreadsStayWhole) {
    console_open_offscreen();
    // Each thread keeps to one row and one message, so a position or attribute taken from the
    // other thread shows up as wrong cells in the rows read below.
    auto printer = [](std::int16_t row, MessageId id) {
        for (int i = 0; i < 2000; ++i) print_message_at(ConsolePosition{2, row}, id);
    };
    std::thread first(printer, std::int16_t{5}, kMsgTitle);
    std::thread second(printer, std::int16_t{6}, kMsgFileLine);
    // Both threads must have ended before the grid is read, or a line could still be half written.
    first.join();
    second.join();
    EXPECT_EQ(screen_text(2, 5, 29), "Brindleway by Tollerbankwood_");
    EXPECT_EQ(screen_text(2, 6, 17), "File: Downloads\\_");
    for (int column = 2; column < 30; ++column) {
        EXPECT_EQ(console_cell(column, 5).attribute, 0x0006) << column;
    }
    for (int column = 2; column < 18; ++column) {
        EXPECT_EQ(console_cell(column, 6).attribute, 0x0008) << column;
    }
}

TEST(PrintMessageLimits, CellWriteAndTextWriteArePositioned) {
    console_open_offscreen();
    // write_text_at takes the attribute in effect, while write_cell_at brings its own and writes a
    // space. The two different values show which one each cell received.
    console_set_attribute(0x0006);
    write_text_at(ConsolePosition{11, 10}, "2");
    write_cell_at(ConsolePosition{40, 12}, 0x8476);
    EXPECT_EQ(screen_text(10, 10, 3), "_2_");
    EXPECT_EQ(console_cell(11, 10).attribute, 0x0006);
    EXPECT_EQ(screen_text(40, 12, 2), " _");
    EXPECT_EQ(console_cell(40, 12).attribute, 0x8476);
}

}  // namespace
}  // namespace bw
