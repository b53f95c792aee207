#include "platform/win32/console_key.h"

namespace bw {

ConsoleInputEvent input_event_of(const INPUT_RECORD& record) {
    ConsoleInputEvent event;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return event;
    const wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
    if (character == 0) return event;
    if (character >= 0x80) {
        // One UTF-16 unit of the basic plane as UTF-8; a character beyond it
        // comes as two halves, which stay without text.
        if (character >= 0xD800 && character <= 0xDFFF) return event;
        const auto unit = static_cast<unsigned>(character);
        if (unit < 0x800) {
            event.text = {static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F)), 0, 0};
            event.text_length = 2;
        } else {
            event.text = {static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (unit & 0x3F)), 0};
            event.text_length = 3;
        }
        return event;
    }
    event.key_down = true;
    event.character = static_cast<char>(character);
    return event;
}

}  // namespace bw
