#include "platform/win32/console_key.h"

namespace bw {

ConsoleInputEvent input_event_of(const INPUT_RECORD& record) {
    ConsoleInputEvent event;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return event;
    const wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
    if (character == 0 || character >= 0x80) return event;
    event.key_down = true;
    event.character = static_cast<char>(character);
    return event;
}

}  // namespace bw
