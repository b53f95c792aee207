// The header screen for address tables of every size, read back cell by cell
// from the offscreen grid, with key presses from a script.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/header_screen.h"
#include "platform/console.h"
#include "screen_text.h"

namespace bw {
namespace {

// Runs the header screen and its address discovery on made-up tables and compares the offscreen
// grid with the expected rows. The table's row count picks the case: row 0 is the loopback, so two
// rows leave one usable address and three lead to a question. Key presses come through
// scripted_input, which reads the global script and its index. The fixture's SetUp empties both
// and reopens the console, so a test fills the script after SetUp, and tests that loop over cases
// call SetUp again for each one.
AddressTable table_of(int row_count) {
    AddressTable table;
    table.row_count = row_count;
    const std::uint32_t rows[] = {address_of(127, 0, 0, 1), address_of(10, 77, 0, 2), address_of(192, 168, 1, 20), address_of(10, 9, 0, 1)};
    for (int i = 0; i < row_count && i < kAddressTableCapacity; ++i) table.rows[i] = rows[i];
    return table;
}

// Key presses handed out one at a time; a failed read once the script ends.
std::vector<ConsoleInputEvent> g_script;
// Also tells a test how many events were consumed, since it moves by one for each successful read.
std::size_t g_script_next = 0;

int scripted_input(ConsoleInputEvent* event) {
    if (g_script_next >= g_script.size()) return -1;
    *event = g_script[g_script_next++];
    return 0;
}

ConsoleInputEvent key(char character) { return ConsoleInputEvent{true, character}; }
// Not a key press, so a wait for a digit has to pass over it.
ConsoleInputEvent other_event() { return ConsoleInputEvent{false, 0}; }

// The whole screen, row by row, as screen_text shows it: '_' where nothing was written.
using Screen = std::map<int, std::string>;

// Each piece overwrites as many blanks as it is long, so the row keeps its full width as long as
// the pieces fit. A piece running past the last column would lengthen the row and make the
// comparison fail.
std::string row_with(std::vector<std::pair<int, std::string>> pieces) {
    std::string row(kConsoleColumns, '_');
    for (const auto& [column, text] : pieces) row.replace(static_cast<std::size_t>(column), text.size(), text);
    return row;
}

void expect_screen(const Screen& expected) {
    for (int row = 0; row < kConsoleRows; ++row) {
        const auto found = expected.find(row);
        // A row the test does not mention must be entirely blank, so stray output anywhere on the
        // screen is a failure.
        const std::string want = found == expected.end() ? std::string(kConsoleColumns, '_') : found->second;
        EXPECT_EQ(screen_text(0, row, kConsoleColumns), want) << "row " << row;
    }
}

class HeaderScreen : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();
        g_script.clear();
        g_script_next = 0;
    }
    ScreenCursor cursor{};
    std::uint32_t chosen = 0;
};

TEST_F(HeaderScreen, OneUsableAddressIsUsedWithoutAQuestion) {
    // The result is the table's row count with the loopback included, hence 2 for one usable
    // address.
    EXPECT_EQ(show_header(cursor, chosen, table_of(2), scripted_input), 2);
    EXPECT_EQ(chosen, address_of(10, 77, 0, 2));
    expect_screen({
        {2, row_with({{2, "Brindleway by Tollerbankwood"}})},
        {3, row_with({{2, "Brindleway service"}})},
        {4, row_with({{2, "To stop: press Ctrl+C or close this window."}})},
        {6, row_with({{2, "one network address available:"}})},
        {8, row_with({{7, "10.77.0.2"}})},
        {10, row_with({{2, "brindleway is available at the following address:"}})},
        {12, row_with({{7, "http://10.77.0.2/"}})},
        {14, row_with({{2, "The download directory is:"}})},
        {16, row_with({{7, "Downloads"}})},
    });
    EXPECT_EQ(console_cell(2, 2).attribute, 0x0006);
    EXPECT_EQ(console_cell(7, 12).attribute, 0x800F);
    // The URL has 17 characters and starts at column 7, so columns 7 and 23 are its first and last
    // cells.
    EXPECT_EQ(console_cell(23, 12).attribute, 0x800F);
    EXPECT_EQ(console_cell(7, 16).attribute, 0x0007);
    // The cursor stays at the left margin of the last row written, although the text there starts
    // at column 7.
    EXPECT_EQ(cursor.current.column, 2);
    EXPECT_EQ(cursor.current.row, 16);
}

TEST_F(HeaderScreen, TwoUsableAddressesWaitForOneOrTwoAndEchoTheDigit) {
    // The events before '2' must all be passed over: two are no keys, and '3', '0' and 'a' name no
    // choice. The '1' after it must remain unread.
    g_script = {other_event(), key('3'), key('0'), key('a'), other_event(), key('2'), key('1')};
    EXPECT_EQ(show_header(cursor, chosen, table_of(3), scripted_input), 3);
    EXPECT_EQ(chosen, address_of(192, 168, 1, 20));
    EXPECT_EQ(g_script_next, 6u) << "reading stops at the accepted key";
    expect_screen({
        {2, row_with({{2, "Brindleway by Tollerbankwood"}})},
        {3, row_with({{2, "Brindleway service"}})},
        {4, row_with({{2, "To stop: press Ctrl+C or close this window."}})},
        {6, row_with({{2, "Two address are availables:"}})},
        {8, row_with({{2, "network address available (choice 1): 10.77.0.2"}})},
        {9, row_with({{2, "network address available (choice 2): 192.168.1.20"}})},
        {10, row_with({{2, "choice ? 2"}})},
        {12, row_with({{2, "brindleway is available at the following address:"}})},
        {14, row_with({{7, "http://192.168.1.20/"}})},
        {16, row_with({{2, "The download directory is:"}})},
        {18, row_with({{7, "Downloads"}})},
    });
    // "choice ? " is nine characters from column 2, which puts the echoed digit at column 11.
    EXPECT_EQ(console_cell(11, 10).attribute, 0x0007);
    EXPECT_EQ(console_cell(7, 14).attribute, 0x800F);
    EXPECT_EQ(cursor.current.row, 18);
}

TEST_F(HeaderScreen, KeyOnePicksTheFirstAndLostInputFallsBackToIt) {
    // A valid key, a rejected key followed by the end of the input, and no input at all; all three
    // end with the first usable address.
    const std::vector<std::vector<ConsoleInputEvent>> scripts = {{key('1')}, {key('x')}, {}};
    for (const auto& script : scripts) {
        SetUp();
        g_script = script;
        chosen = 0;
        // discover_addresses is called without the header that normally moves the cursor down, so
        // the test places it on row 4, the last header row.
        cursor.current = ConsolePosition{2, 4};
        EXPECT_EQ(discover_addresses(cursor, chosen, table_of(3), scripted_input), 3);
        EXPECT_EQ(chosen, address_of(10, 77, 0, 2)) << script.size();
        // When the call returns, the cursor is four rows below the question. The blank after the
        // digit shows that the rejected 'x' was not echoed.
        EXPECT_EQ(screen_text(2, cursor.current.row - 4, 11), "choice ? 1_");
    }
}

TEST_F(HeaderScreen, UnusableTablesShowNoConnectivityAndStop) {
    struct Case {
        int error, row_count;
    };
    // Failure, only the loopback, nothing, and more rows than the table holds.
    for (const Case c : {Case{5, 0}, Case{0, 1}, Case{0, 0}, Case{0, 5}, Case{0, 9}}) {
        SetUp();
        AddressTable table = table_of(c.row_count);
        table.error = c.error;
        const int result = show_header(cursor, chosen, table, scripted_input);
        // Only 2 and 3 mean that an address was chosen; which other value comes back is left open.
        EXPECT_TRUE(result != 2 && result != 3) << c.row_count;
        expect_screen({
            {2, row_with({{2, "Brindleway by Tollerbankwood"}})},
            {3, row_with({{2, "Brindleway service"}})},
            {4, row_with({{2, "To stop: press Ctrl+C or close this window."}})},
            {6, row_with({{2, "Error: no network connectivity"}})},
        });
        EXPECT_EQ(chosen, 0u);
    }
}

TEST_F(HeaderScreen, FourRowsAreTooManyAndEndWithCodeFourWhenInputIsGone) {
    // The call ends the process, so the check runs it in a child process and looks at the exit
    // code. The script is empty, so the first read already fails.
    EXPECT_EXIT(show_header(cursor, chosen, table_of(4), scripted_input), ::testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace bw
