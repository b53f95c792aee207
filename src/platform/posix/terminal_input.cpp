/*
 * Splits the raw bytes a terminal sends into console input events, one event per call. decode_key
 * looks at the first byte or two and hands over to the branch for plain keys, escape sequences or
 * UTF-8. It keeps no state: on a return of 0 the caller has to offer the same bytes again with
 * more behind them, or with complete set; otherwise it moves on by the count returned.
 */
#include "platform/posix/terminal_input.h"

namespace bw {

namespace {

constexpr unsigned char kEscape = 0x1B;
// A CSI sequence longer than this is not a key: take what came as one event.
constexpr std::size_t kLongestSequence = 32;

std::size_t key(unsigned char byte, ConsoleInputEvent* event) {
    *event = ConsoleInputEvent{};
    event->key_down = true;
    event->character = static_cast<char>(byte);
    return 1;
}

std::size_t other(std::size_t length, ConsoleInputEvent* event) {
    *event = ConsoleInputEvent{};
    return length;
}

// The lead bytes 0xC0, 0xC1 and 0xF5 upwards never occur in valid UTF-8; like a stray continuation
// byte they count as one byte long and get no text.
std::size_t utf8_length_from_lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

std::size_t decode_non_ascii(const unsigned char* bytes, std::size_t count, bool complete, ConsoleInputEvent* event) {
    const std::size_t expected = utf8_length_from_lead(bytes[0]);
    std::size_t length = 1;
    while (length < expected && length < count && (bytes[length] & 0xC0) == 0x80) ++length;
    // E2 82 at the end of the input waits for its third byte. E2 41 does not: E2 goes alone and 41
    // is left to be read as a key.
    if (length < expected && length == count && !complete) return 0;
    // This resets the event, so the text can only be filled in afterwards.
    const std::size_t used = other(length, event);
    if (length == expected && expected > 1) {
        for (std::size_t at = 0; at < length; ++at) event->text[at] = static_cast<char>(bytes[at]);
        event->text_length = static_cast<std::uint8_t>(length);
    }
    return used;
}

// ESC [ parameters intermediates final; the Linux console's F1 to F5 send
// ESC [ [ letter.
std::size_t decode_csi(const unsigned char* bytes, std::size_t count, bool complete, ConsoleInputEvent* event) {
    if (count >= 3 && bytes[2] == '[') {
        if (count >= 4) return other(4, event);
        return complete ? other(count, event) : 0;
    }
    for (std::size_t at = 2; at < count; ++at) {
        const unsigned char byte = bytes[at];
        if (byte >= 0x40 && byte <= 0x7E) return other(at + 1, event);
        // The offending byte is not taken: in ESC [ 1 ESC the first three bytes go as one event
        // and the second ESC starts the next.
        if (byte < 0x20 || byte > 0x3F || at + 1 >= kLongestSequence) return other(at, event);
    }
    return complete ? other(count, event) : 0;
}

}  // namespace

std::size_t decode_key(const unsigned char* bytes, std::size_t count, bool complete, ConsoleInputEvent* event) {
    if (count == 0) return 0;
    if (bytes[0] >= 0x80) return decode_non_ascii(bytes, count, complete, event);
    if (bytes[0] != kEscape) return key(bytes[0], event);
    if (count == 1) return complete ? key(kEscape, event) : 0;
    switch (bytes[1]) {
        case '[':
            return decode_csi(bytes, count, complete, event);
        case 'O':  // SS3: one more byte names the key
            if (count >= 3) return other(3, event);
            return complete ? other(2, event) : 0;
        // Only the first ESC is taken, since the second may begin a sequence of its own.
        case kEscape:
            return key(kEscape, event);
        default:
            return other(2, event);  // a key held with Alt
    }
}

}  // namespace bw
