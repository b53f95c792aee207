// What a grid cell shows in a console cell, and which input records are key
// presses: the rules alone, without a console.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/console_glyph.h"
#include "platform/win32/console_key.h"

namespace bw {
namespace {

// The bytes are copied unchecked, so broken UTF-8 reaches the rules as given. They must fit the
// cell's text array, and a zero byte would end them early.
ConsoleCell cell_of(const char* bytes) {
    ConsoleCell cell;
    cell.length = static_cast<std::uint8_t>(std::strlen(bytes));
    std::memcpy(cell.text.data(), bytes, cell.length);
    return cell;
}

TEST(ConsoleCellCharacter, ShowsPrintableTextAndReplacesWhatCouldDriveTheConsole) {
    struct Case {
        const char* name;
        ConsoleCell cell;
        wchar_t shown;
    };
    // The neighbouring rows mark the borders of the rules. C2 9B decodes to U+009B, a control,
    // while C2 A0 gives U+00A0, the first code point shown again. C0 AF would be a slash if
    // overlong forms were let through, and ED A0 80 would be the lone surrogate U+D800. A letter
    // with a mark shows only because the pair composes to one UTF-16 unit.
    const std::vector<Case> cases = {
        {"never written", ConsoleCell{}, L' '},
        {"letter", cell_of("a"), L'a'},
        {"space", cell_of(" "), L' '},
        {"tilde", cell_of("~"), L'~'},
        {"escape", cell_of("\x1b"), L'?'},
        {"line feed", cell_of("\n"), L'?'},
        {"delete", cell_of("\x7f"), L'?'},
        {"stray high byte", cell_of("\xe9"), L'?'},
        {"two-byte letter", cell_of("\xc3\xa9"), L'\u00e9'},
        {"no-break space, first past the eight-bit controls", cell_of("\xc2\xa0"), L'\u00a0'},
        {"eight-bit control", cell_of("\xc2\x9b"), L'?'},
        {"three-byte character", cell_of("\xe4\xb8\xad"), L'\u4e2d'},
        {"box line", cell_of("\xe2\x94\x80"), L'\u2500'},
        {"beyond one UTF-16 unit, not wide", cell_of("\xf0\x9d\x90\x80"), L'?'},
        {"letter and its mark, composed", cell_of("e\xcc\x81"), L'\u00e9'},
        {"mark alone", cell_of("\xcc\x81"), L'?'},
        {"letter and an override", cell_of("e\xe2\x80\xae"), L'?'},
        {"cut sequence", cell_of("\xe4\xb8"), L'?'},
        {"overlong form", cell_of("\xc0\xaf"), L'?'},
        {"surrogate", cell_of("\xed\xa0\x80"), L'?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell_character(c.cell), c.shown) << c.name;
    }
}

// A wide character's halves: the character in both cells, or its two
// UTF-16 units one a cell, marked leading and trailing.
TEST(ConsoleCellCharacter, WideCharactersFillTwoCells) {
    const ConsoleCell cjk = cell_of("\xe5\x86\x99");
    EXPECT_EQ(wide_cell(cjk, false).character, L'\u5199');
    // 0x0100 and 0x0200 are the console's leading and trailing byte flags, which tell it that two
    // neighbouring cells hold one wide character.
    EXPECT_EQ(wide_cell(cjk, false).attribute, 0x0100);
    EXPECT_EQ(wide_cell(cjk, true).character, L'\u5199');
    EXPECT_EQ(wide_cell(cjk, true).attribute, 0x0200);
    const ConsoleCell emoji = cell_of("\xf0\x9f\x98\x80");
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D, and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(wide_cell(emoji, false).character, static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(wide_cell(emoji, true).character, static_cast<wchar_t>(0xDE00));
    // A replaced character shows one question mark for the pair: the second half is a space, not
    // another mark.
    EXPECT_EQ(wide_cell(cell_of("\xc2\x9b"), false).character, L'?');
    EXPECT_EQ(wide_cell(cell_of("\xc2\x9b"), true).character, L' ');
}

// No text is put in the cell, unlike space(), which writes one byte. The tables use both because a
// line must show on either kind of empty cell.
ConsoleCell blank(std::uint16_t attribute) {
    ConsoleCell cell;
    cell.attribute = attribute;
    return cell;
}

ConsoleCell text(const char* bytes, std::uint16_t attribute) {
    ConsoleCell cell = cell_of(bytes);
    cell.attribute = attribute;
    return cell;
}

ConsoleCell space(std::uint16_t attribute) { return text(" ", attribute); }

// The frame's and the progress bar's attributes, as the screen uses them.
constexpr std::uint16_t kFrameTopLeft = 0x0C07;
// The low byte holds the colours. Above it, 0x0400 is a line along the top, 0x0800 one at the left
// and 0x1000 one at the right, so the top left corner is 0x0800 + 0x0400 + 0x07 = 0x0C07.
constexpr std::uint16_t kFrameTop = 0x0407;
constexpr std::uint16_t kFrameTopRight = 0x1407;
constexpr std::uint16_t kFrameLeft = 0x0807;
constexpr std::uint16_t kFrameRight = 0x1007;
// The bar also carries the underscore bit, 0x8000, which is no grid line and so outlives the
// change to characters: 0x8C76 is drawn with 0x8076.
constexpr std::uint16_t kBarLeft = 0x8C76;
constexpr std::uint16_t kBarCell = 0x8476;
constexpr std::uint16_t kBarRight = 0x9476;

TEST(ConsoleDrawnCell, ATerminalGetsGridLinesAsCharactersInTheCellsColours) {
    struct Case {
        const char* name;
        ConsoleCell cell;
        ConsoleCell above;
        wchar_t shown;
        std::uint16_t attribute;
    };
    // The cell above matters for a top line only: below a left or right edge it closes the frame
    // with a corner, below anything else it stays a plain line. Where the cell has visible text,
    // the character is already taken, so the line bits stay in the attribute instead.
    const std::vector<Case> cases = {
        {"frame top left", blank(kFrameTopLeft), {}, L'\u250C', 0x0007},
        {"frame top", space(kFrameTop), {}, L'\u2500', 0x0007},
        {"frame top right", blank(kFrameTopRight), {}, L'\u2510', 0x0007},
        {"frame left", blank(kFrameLeft), {}, L'\u2502', 0x0007},
        {"frame right", blank(kFrameRight), {}, L'\u2502', 0x0007},
        {"bottom line under the left edge", blank(kFrameTop), blank(kFrameLeft), L'\u2514', 0x0007},
        {"bottom line under the right edge", blank(kFrameTop), blank(kFrameRight), L'\u2518', 0x0007},
        {"bottom line under the inside", blank(kFrameTop), space(0x0007), L'\u2500', 0x0007},
        {"top line under text stays a line", blank(kFrameTop), cell_of("a"), L'\u2500', 0x0007},
        {"bar's left edge", space(kBarLeft), {}, L'\u258F', 0x8076},
        {"bar cell", space(kBarCell), {}, L'\u2594', 0x8076},
        {"bar's right edge", blank(kBarRight), {}, L'\u2595', 0x8076},
        {"text keeps its character and lines", text("7", kBarCell), {}, L'7', kBarCell},
        {"blank without lines", space(0x800F), {}, L' ', 0x800F},
    };
    for (const Case& c : cases) {
        const DrawnCell drawn = drawn_cell(c.cell, c.above, ConsoleHost::kTerminal);
        EXPECT_EQ(drawn.character, c.shown) << c.name;
        EXPECT_EQ(drawn.attribute, c.attribute) << c.name;
    }
}

TEST(ConsoleDrawnCell, TheConsoleWindowDrawsTheLinesOfTheCellsAsTheyAre) {
    for (const std::uint16_t attribute : {kFrameTopLeft, kFrameTop, kFrameRight, kBarLeft, kBarCell, kBarRight}) {
        // The cell above has a left edge, which would turn kFrameTop into a corner on a terminal.
        // Here it must change nothing, since the window draws the line bits itself.
        const DrawnCell drawn = drawn_cell(space(attribute), blank(kFrameLeft), ConsoleHost::kConsoleWindow);
        EXPECT_EQ(drawn.character, L' ') << attribute;
        EXPECT_EQ(drawn.attribute, attribute) << attribute;
    }
    // Control characters are replaced on this host too; only the treatment of lines differs.
    const DrawnCell escape = drawn_cell(cell_of("\x1b"), {}, ConsoleHost::kConsoleWindow);
    EXPECT_EQ(escape.character, L'?');
}

TEST(ConsoleHostOf, APseudoConsoleOrATerminalSessionWithoutAConsoleWindowIsATerminal) {
    struct Case {
        const char* name;
        ConsoleHostSigns signs;
        ConsoleHost host;
    };
    // Each row pairs a window class name with whether a terminal session was found. The two named
    // console classes decide alone, whatever the session says; with an empty name the session
    // decides.
    const std::vector<Case> cases = {
        {"classic window", {L"ConsoleWindowClass", false}, ConsoleHost::kConsoleWindow},
        {"classic window started from a terminal tab", {L"ConsoleWindowClass", true}, ConsoleHost::kConsoleWindow},
        {"pseudo console", {L"PseudoConsoleWindow", false}, ConsoleHost::kTerminal},
        {"pseudo console in a terminal", {L"PseudoConsoleWindow", true}, ConsoleHost::kTerminal},
        {"no window, terminal session", {L"", true}, ConsoleHost::kTerminal},
        {"no window (Wine on a terminal)", {L"", false}, ConsoleHost::kConsoleWindow},
        {"other window, no session", {L"WineConsoleClass", false}, ConsoleHost::kConsoleWindow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_host_of(c.signs), c.host) << c.name;
    }
}

// The record starts zeroed, so a test sets only what the rules may look at. A character of 0
// stands for a key that types nothing, such as an arrow.
INPUT_RECORD key(bool down, wchar_t character, WORD virtual_key = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

TEST(ConsoleInputEvent, OnlyKeyPressesWithAnAsciiCharacterCarryOne) {
    struct Case {
        const char* name;
        INPUT_RECORD record;
        bool key_down;
        char character;
    };
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    // The result's key_down is narrower than the record's bKeyDown: arrows, a lone shift and
    // letters beyond ASCII are pressed, yet report false and character 0.
    const std::vector<Case> cases = {
        {"digit", key(true, L'2'), true, '2'},
        {"enter", key(true, L'\r', VK_RETURN), true, '\r'},
        {"escape", key(true, 0x1b, VK_ESCAPE), true, '\x1b'},
        {"release", key(false, L'2'), false, 0},
        {"arrow", key(true, 0, VK_UP), false, 0},
        {"shift alone", key(true, 0, VK_SHIFT), false, 0},
        {"letter beyond ASCII", key(true, L'\u00e9'), false, 0},
        {"mouse", mouse, false, 0},
        {"focus", focus, false, 0},
    };
    for (const Case& c : cases) {
        const ConsoleInputEvent event = input_event_of(c.record);
        EXPECT_EQ(event.key_down, c.key_down) << c.name;
        EXPECT_EQ(event.character, c.character) << c.name;
    }
}

// A path dropped on the window arrives as key presses; its characters beyond
// ASCII carry their UTF-8 bytes for a reader of text, and nothing else does.
TEST(ConsoleInputEvent, CharactersBeyondAsciiCarryTheirBytes) {
    // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9. Half of a surrogate pair has no UTF-8
    // form of its own, so it carries no bytes, and ASCII leaves the text empty because the
    // character field already holds it.
    const struct {
        const char* name;
        INPUT_RECORD record;
        std::string text;
    } cases[] = {
        {"two bytes", key(true, L'\u00e9'), "\xc3\xa9"},
        {"three bytes", key(true, L'\u65e5'), "\xe6\x97\xa5"},
        {"half of a pair", key(true, static_cast<wchar_t>(0xD83C)), ""},
        {"release", key(false, L'\u00e9'), ""},
        {"ascii", key(true, L'a'), ""},
    };
    for (const auto& c : cases) {
        const ConsoleInputEvent event = input_event_of(c.record);
        // The string is built from the stated length, so a wrong text_length fails even when the
        // bytes themselves are right.
        EXPECT_EQ(std::string(event.text.data(), event.text_length), c.text) << c.name;
    }
}

}  // namespace
}  // namespace bw
