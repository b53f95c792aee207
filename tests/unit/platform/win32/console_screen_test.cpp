// The console drawn on a real console screen buffer and read back through
// the console's own calls. These tests need a console: under Wine, run them
// from a terminal (Wine draws its console there; a pseudo-terminal will do).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/common/console_painter.h"
#include "platform/common/console_screen.h"
#include "platform/common/screen_layout.h"
#include "platform/console.h"
#include "platform/win32/console_glyph.h"
#include "platform/win32/console_host.h"

namespace bw {
namespace {

constexpr DWORD kGridWorldwide = 0x0010;

HANDLE open_console_file(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void write_at(int column, int row, std::uint16_t attribute, std::string_view bytes) {
    ConsoleLockGuard guard;
    console_set_position(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
    console_set_attribute(attribute);
    console_write(bytes.data(), bytes.size());
}

// Waits (a few seconds at most) until the painter has taken every change,
// then for the paint it is sending: the painter takes the changes with the
// output lock held and lets it go once they are sent.
void wait_until_painted() {
    for (int look = 0; look < 300; ++look) {
        {
            ConsoleLockGuard guard;
            if (!console_damage().any) break;
        }
        Sleep(10);
    }
    const std::lock_guard<std::mutex> sent(painter_output_lock());
}

class ConsoleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();  // a clean grid
        ASSERT_EQ(console_open("Brindleway test"), 0) << "no console to draw on: run the tests from a terminal";
        screen_ = open_console_file(L"CONOUT$");  // the active buffer: ours
        ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override {
        CloseHandle(screen_);
        console_restore();
        console_open_offscreen();
    }

    // count cells of one row as the console holds them
    std::wstring shown_text(int column, int row, int count) const {
        wait_until_painted();
        std::wstring text(static_cast<std::size_t>(count), L'\0');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen_, text.data(), static_cast<DWORD>(count),
                                    COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)}, &read);
        text.resize(read);
        return text;
    }

    WORD shown_attribute(int column, int row) const {
        wait_until_painted();
        WORD attribute = 0;
        DWORD read = 0;
        ReadConsoleOutputAttribute(screen_, &attribute, 1, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)},
                                   &read);
        return attribute;
    }

    COORD cursor() const {
        wait_until_painted();
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_, &info);
        return info.dwCursorPosition;
    }

    HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleScreenTest, DrawsCellsInTheirAttributesAndLeavesTheCursorAfterThem) {
    write_at(5, 3, 0x800F, "ab");
    console_set_attribute(0x0C07);
    console_write(" ", 1);

    EXPECT_EQ(shown_text(4, 3, 5), L" ab  ");
    EXPECT_EQ(shown_attribute(5, 3), 0x800F);
    EXPECT_EQ(shown_attribute(6, 3), 0x800F);
    EXPECT_EQ(shown_attribute(7, 3), 0x0C07);  // a grid line, kept by the console
    EXPECT_EQ(cursor().X, 8);
    EXPECT_EQ(cursor().Y, 3);
}

TEST_F(ConsoleScreenTest, DropsWhatRunsPastTheLastColumn) {
    write_at(117, 2, 0x0007, "wxyz");

    EXPECT_EQ(shown_text(116, 2, 4), L" wxy");
    EXPECT_EQ(shown_text(0, 3, 2), L"  ");  // nothing wrapped onto the next row
    EXPECT_EQ(cursor().X, 119);
    EXPECT_EQ(cursor().Y, 2);
}

TEST_F(ConsoleScreenTest, ShowsAUtf8NameAsOneCellPerCharacter) {
    write_at(2, 4, 0x0008, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac.jpg");

    EXPECT_EQ(shown_text(2, 4, 10), L"\u00e9t\u00e9 \u20ac.jpg ");
    EXPECT_EQ(cursor().X, 11);
    EXPECT_EQ(std::string(console_cell(2, 4).text.data(), console_cell(2, 4).length), "\xc3\xa9");
}

TEST_F(ConsoleScreenTest, ShowsControlBytesAndBrokenUtf8AsQuestionMarks) {
    write_at(0, 5, 0x0007, "a\x1b[2J\r\n\x07\xff\xc2\x85\xf0\x9f\x98\x80z");

    // The emoji takes its two cells, one UTF-16 unit in each.
    EXPECT_EQ(shown_text(0, 5, 14), L"a?[2J?????\U0001F600z ");
    EXPECT_EQ(shown_text(0, 6, 1), L" ");
    EXPECT_EQ(std::string(console_cell(1, 5).text.data(), console_cell(1, 5).length), "\x1b");  // kept as written
}

// Every cell, blank or written, is the picture of the grid's cell.
TEST_F(ConsoleScreenTest, ShowsTheWholeGrid) {
    write_at(1, 10, 0x0C07, " ");
    write_at(2, 10, 0x0407, "  ");
    write_at(21, 11, 0x0008, "incoming connection received");
    write_at(0, 29, 0x8476, "\x01last row");

    static CHAR_INFO cells[kConsoleRows][kConsoleColumns];
    SMALL_RECT region{0, 0, kConsoleColumns - 1, kConsoleRows - 1};
    wait_until_painted();
    ASSERT_TRUE(ReadConsoleOutputW(screen_, &cells[0][0], COORD{kConsoleColumns, kConsoleRows}, COORD{0, 0}, &region));
    int differences = 0;
    for (int row = 0; row < kConsoleRows; ++row) {
        for (int column = 0; column < kConsoleColumns; ++column) {
            const ConsoleCell cell = console_cell(column, row);
            const CHAR_INFO& shown = cells[row][column];
            if (shown.Char.UnicodeChar != cell_character(cell) || shown.Attributes != cell.attribute) {
                if (++differences <= 5) ADD_FAILURE() << "cell " << column << "," << row;
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

// The painter held, as a console that takes nothing would hold it: a thread
// that shows transfers goes on, and the last state shows once it is let go.
TEST_F(ConsoleScreenTest, WritesGoOnWhileThePainterIsHeldAndTheLastStateShowsAfter) {
    std::unique_lock<std::mutex> held(painter_output_lock());
    std::atomic<bool> done{false};
    std::thread transfers([&done] {
        for (int i = 0; i < 10000; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "file %05d", i);
            write_at(2, 5 + i % 2, 0x0007, text);
        }
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) Sleep(10);
    EXPECT_TRUE(done);
    held.unlock();
    transfers.join();
    EXPECT_EQ(shown_text(2, 5, 10), L"file 09998");
    EXPECT_EQ(shown_text(2, 6, 10), L"file 09999");
}

TEST_F(ConsoleScreenTest, UsesGridLinesWithoutProcessingAndOffersTheWholeGrid) {
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(screen_, &mode));
    EXPECT_EQ(mode, kGridWorldwide);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
    EXPECT_GE(info.dwSize.X, kConsoleColumns);
    EXPECT_GE(info.dwSize.Y, kConsoleRows);
}

// The console as a terminal hosting it through a pseudo console would have
// it; under Wine, a terminal's console stands in for it.
class ConsoleOnTerminalTest : public ConsoleScreenTest {
protected:
    void SetUp() override {
        force_console_host_for_tests(ConsoleHost::kTerminal);
        ConsoleScreenTest::SetUp();
    }

    void TearDown() override {
        ConsoleScreenTest::TearDown();
        clear_forced_console_host();
    }
};

TEST_F(ConsoleOnTerminalTest, DrawsTheFrameAndTheBarBoxWithLineCharactersInTheirColours) {
    // In the frame's order: the bottom line is drawn after the side edges...
    write_at(1, 10, 0x0C07, " ");
    write_at(2, 10, 0x0407, "  ");
    write_at(4, 10, 0x1407, " ");
    write_at(4, 11, 0x1007, " ");
    write_at(1, 11, 0x0807, " ");
    write_at(1, 12, 0x0407, "    ");
    // ...and the bottom corner follows a side edge drawn after it.
    write_at(1, 14, 0x0407, "    ");
    write_at(4, 13, 0x1007, " ");
    write_at(1, 13, 0x0807, " ");
    // A bar's left edge, two cells and its right edge.
    write_at(6, 16, 0x8C76, " ");
    write_at(7, 16, 0x8476, "  ");
    write_at(9, 16, 0x9476, " ");

    EXPECT_EQ(shown_text(1, 10, 4), L"\u250C\u2500\u2500\u2510");
    EXPECT_EQ(shown_text(1, 11, 4), L"\u2502  \u2502");
    EXPECT_EQ(shown_text(1, 12, 4), L"\u2514\u2500\u2500\u2518");
    EXPECT_EQ(shown_text(1, 14, 4), L"\u2514\u2500\u2500\u2518");
    EXPECT_EQ(shown_text(6, 16, 4), L"\u258F\u2594\u2594\u2595");
    EXPECT_EQ(shown_attribute(1, 10), 0x0007);
    EXPECT_EQ(shown_attribute(6, 16), 0x8076);
    EXPECT_EQ(console_cell(1, 10).attribute, 0x0C07);  // the grid keeps the lines
}

TEST_F(ConsoleOnTerminalTest, PassesVirtualTerminalSequencesAndShowsNoTextOfTheSizeRequest) {
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(screen_, &mode));
    EXPECT_EQ(mode & kGridWorldwide, kGridWorldwide);
    EXPECT_EQ(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    EXPECT_EQ(shown_text(0, 0, kConsoleColumns), std::wstring(kConsoleColumns, L' '));
}

// A terminal resizes the buffer with its window and may drop cells. (The
// lock keeps the size watcher from drawing before the next drawing does.)
TEST_F(ConsoleOnTerminalTest, DrawsTheWholeGridAgainWhenTheBufferChangedSize) {
    write_at(0, 20, 0x0007, "kept");
    {
        ConsoleLockGuard guard;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
        ASSERT_TRUE(
            SetConsoleScreenBufferSize(screen_, COORD{static_cast<SHORT>(info.dwSize.X + 1), info.dwSize.Y}));
        DWORD written = 0;
        FillConsoleOutputCharacterW(screen_, L'x', 4, COORD{0, 20}, &written);

        write_at(0, 2, 0x0007, "a");
    }
    EXPECT_EQ(shown_text(0, 20, 4), L"kept");
}

// A terminal resized while nothing is drawn shows the screen laid out for its
// new size, smaller and then larger again, within a moment.
TEST_F(ConsoleOnTerminalTest, FollowsATerminalResizedWhileNothingIsDrawn) {
    ScreenBlocks blocks;
    blocks.url = ScreenRect{7, 12, 23, 1};
    blocks.qr = ScreenRect{86, 1, 33, 17};
    blocks.qr_quiet = 4;
    blocks.activity = ScreenRect{21, 20, 97, 7};
    write_at(0, 20, 0x0007, "kept");
    console_set_blocks(blocks);

    const std::string line = layout_screen(60, 14, blocks, true).too_small.data();
    const std::wstring too_small(line.begin(), line.end());
    ASSERT_FALSE(too_small.empty());
    const int length = static_cast<int>(too_small.size());
    const auto shown_within = [this](int row, int count, const std::wstring& expected) {
        for (int look = 0; look < 60 && shown_text(0, row, count) != expected; ++look) Sleep(50);
        return shown_text(0, row, count);
    };

    const SMALL_RECT window{0, 0, 59, 13};
    ASSERT_TRUE(SetConsoleWindowInfo(screen_, TRUE, &window));
    ASSERT_TRUE(SetConsoleScreenBufferSize(screen_, COORD{60, 14}));
    EXPECT_EQ(shown_within(0, length, too_small), too_small);

    ASSERT_TRUE(SetConsoleScreenBufferSize(screen_, COORD{kConsoleColumns, kConsoleRows}));
    EXPECT_EQ(shown_within(20, 4, L"kept"), L"kept");
    EXPECT_EQ(shown_text(0, 0, length), std::wstring(static_cast<std::size_t>(length), L' '));
}

TEST_F(ConsoleScreenTest, HidesTheCursor) {
    console_hide_cursor();
    CONSOLE_CURSOR_INFO info{};
    ASSERT_TRUE(GetConsoleCursorInfo(screen_, &info));
    EXPECT_FALSE(info.bVisible);
}

// The previous buffer is active again with its own mode; what is written in
// between reaches the grid, and the next opening draws it.
TEST_F(ConsoleScreenTest, RestoreGivesThePreviousBufferBackAndReopeningDrawsTheGrid) {
    write_at(0, 0, 0x0007, "kept");
    console_restore();
    console_restore();  // a second exit path finds nothing left to do

    const HANDLE previous = open_console_file(L"CONOUT$");
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(previous, &mode));
    EXPECT_NE(mode, kGridWorldwide);
    CloseHandle(previous);

    write_at(5, 0, 0x000F, "back");
    ASSERT_EQ(console_open("Brindleway test"), 0);
    CloseHandle(screen_);
    screen_ = open_console_file(L"CONOUT$");
    EXPECT_EQ(shown_text(0, 0, 9), L"kept back");
    EXPECT_EQ(shown_attribute(5, 0), 0x000F);
}

TEST_F(ConsoleScreenTest, SetsTheTitleWithoutControlCharacters) {
    console_restore();
    ASSERT_EQ(console_open("Brindleway \xc3\xa9t\xc3\xa9\x1b]2;x\x07"), 0);
    wchar_t title[64] = {};
    GetConsoleTitleW(title, 64);
    EXPECT_EQ(std::wstring(title), L"Brindleway \u00e9t\u00e9]2;x");
}

// Wine on a terminal may give the console no window; Windows always does.
TEST_F(ConsoleScreenTest, TheWindowCanBeNeitherMaximisedNorResized) {
    const HWND window = GetConsoleWindow();
    if (window == nullptr) GTEST_SKIP() << "this console has no window";
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
    EXPECT_EQ(style & WS_THICKFRAME, 0);
}

INPUT_RECORD key(bool down, wchar_t character, WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

void queue_input(const INPUT_RECORD* records, DWORD count) {
    const HANDLE input = open_console_file(L"CONIN$");
    DWORD written = 0;
    FlushConsoleInputBuffer(input);
    WriteConsoleInputW(input, records, count, &written);
    CloseHandle(input);
    ASSERT_EQ(written, count);
}

TEST_F(ConsoleScreenTest, ReadsKeyPressesFromTheConsoleInput) {
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    const INPUT_RECORD records[] = {key(true, L'2', 3), key(false, L'2'), focus, key(true, 0), key(true, L'q')};
    queue_input(records, 5);

    std::string keys;
    for (int i = 0; i < 7; ++i) {
        ConsoleInputEvent event;
        ASSERT_EQ(console_read_input(&event), 0);
        keys += event.key_down ? event.character : '-';
    }
    EXPECT_EQ(keys, "222---q");  // a held key repeats; the rest carry no key
}

TEST_F(ConsoleScreenTest, WaitingForOneKeyTakesOnlyTheFirstKeyPress) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) GTEST_SKIP() << "the standard input is no console";
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    const INPUT_RECORD records[] = {focus, key(false, L'a'), key(true, L'b'), key(true, L'c')};
    queue_input(records, 4);

    console_wait_one_key();

    ConsoleInputEvent event;
    ASSERT_EQ(console_read_input(&event), 0);
    EXPECT_TRUE(event.key_down);
    EXPECT_EQ(event.character, 'c');
}

}  // namespace
}  // namespace bw
