// What a grid cell shows in a console cell, and which input records are key
// presses: the rules alone, without a console.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/console_glyph.h"
#include "platform/win32/console_key.h"

namespace bw {
namespace {

// Copies the bytes as they are, without checking that they form valid UTF-8, so the table below
// can also hold broken sequences. strlen sets the length, so a NUL cannot be part of the text, and
// the bytes must fit in cell.text because memcpy does not check; the longest used here is four.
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
    // The refused sequences sit close to accepted ones: C2 9B decodes to U+009B, a control, while
    // C2 A0 gives U+00A0, the first code past that range. C0 AF would give "/" in two bytes where
    // one is enough, ED A0 80 would give the surrogate U+D800, and E4 B8 is the three-byte case
    // without its last byte.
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
        {"beyond one UTF-16 unit", cell_of("\xf0\x9f\x98\x80"), L'?'},
        {"cut sequence", cell_of("\xe4\xb8"), L'?'},
        {"overlong form", cell_of("\xc0\xaf"), L'?'},
        {"surrogate", cell_of("\xed\xa0\x80"), L'?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell_character(c.cell), c.shown) << c.name;
    }
}

// The character and the virtual key are set separately, so a row can describe a key that types
// nothing, such as an arrow with character 0.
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
        // False for a pressed arrow or Shift too: a press counts only when it brings an ASCII
        // character.
        bool key_down;
        char character;
    };
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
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
    // Both fields are compared, so a refused record must also leave the character at 0.
    for (const Case& c : cases) {
        const ConsoleInputEvent event = input_event_of(c.record);
        EXPECT_EQ(event.key_down, c.key_down) << c.name;
        EXPECT_EQ(event.character, c.character) << c.name;
    }
}

}  // namespace
}  // namespace bw
