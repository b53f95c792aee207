// Printing table messages and other positioned text on the console.
#include <array>
#include <cstdio>
#include <cstring>

#include "console/messages.h"
#include "platform/console.h"

namespace bw {

namespace {

using MessageBuffer = std::array<char, 1024>;

// What the one placeholder of a message's text takes. The texts are fixed, so
// this only has to know the conversions the table uses.
enum class Placeholder { kNone, kText, kSigned, kUnsigned, kUnsignedShort };

// Classifies a format by its first real conversion: "  %hu %% " gives kUnsignedShort, and "   0 %"
// gives kNone because the terminating zero follows the percent sign. at[2] is read only after an
// 'h', so the scan stays within the string.
Placeholder placeholder_of(const char* format) {
    for (const char* at = std::strchr(format, '%'); at != nullptr; at = std::strchr(at, '%')) {
        if (at[1] == '%') {
            // Both characters of the pair are passed; after a single step the second '%' would
            // look like the start of a conversion.
            at += 2;
            continue;
        }
        if (at[1] == 's') return Placeholder::kText;
        if (at[1] == 'i' || at[1] == 'd') return Placeholder::kSigned;
        if (at[1] == 'x' || at[1] == 'u') return Placeholder::kUnsigned;
        if (at[1] == 'h' && at[2] == 'u') return Placeholder::kUnsignedShort;
        return Placeholder::kNone;
    }
    return Placeholder::kNone;
}

// Measures the result instead of using the stored length, so a formatted message has no extra zero
// cell and id 42 appears in full. snprintf always terminates the buffer, cutting longer results to
// 1023 characters.
void write_formatted(const MessageBuffer& buffer) { console_write(buffer.data(), std::strlen(buffer.data())); }

// No formatting happens here: a placeholder or a percent sign in the text goes out as it stands.
void write_stored(const ConsoleMessage& entry) { console_write(entry.text, entry.length); }

}  // namespace

void print_message(MessageId id) {
    const ConsoleMessage& entry = find_message(id);
    console_set_attribute(static_cast<std::uint16_t>(entry.attribute));
    write_stored(entry);
}

void print_message(MessageId id, const char* text) {
    const ConsoleMessage& entry = find_message(id);
    console_set_attribute(static_cast<std::uint16_t>(entry.attribute));
    const Placeholder kind = placeholder_of(entry.text);
    // kNone is let through because snprintf ignores an argument that the format does not use. The
    // output is then measured, so kMsgBadVersion with a text writes 29 characters, not the stored
    // 30.
    if (text == nullptr || (kind != Placeholder::kText && kind != Placeholder::kNone)) {
        // A text for a number placeholder counts as no argument.
        write_stored(entry);
        return;
    }
    MessageBuffer buffer{};
    std::snprintf(buffer.data(), buffer.size(), entry.text, text);
    write_formatted(buffer);
}

void print_message(MessageId id, long long number) {
    const ConsoleMessage& entry = find_message(id);
    console_set_attribute(static_cast<std::uint16_t>(entry.attribute));
    // With 0, kMsgPercent would show its raw "%hu"; kMsgPercentZero holds the text for that case.
    if (number == 0) {
        write_stored(entry);
        return;
    }
    MessageBuffer buffer{};
    // A variadic argument must have the type its conversion expects, and long long is not what any
    // of the table's conversions takes, hence one call per kind.
    switch (placeholder_of(entry.text)) {
        case Placeholder::kText: {
            // The longest value, -9223372036854775808, takes 20 characters and the zero, which
            // fits in 24.
            std::array<char, 24> digits{};
            std::snprintf(digits.data(), digits.size(), "%lld", number);
            std::snprintf(buffer.data(), buffer.size(), entry.text, digits.data());
            break;
        }
        case Placeholder::kSigned:
            std::snprintf(buffer.data(), buffer.size(), entry.text, static_cast<int>(number));
            break;
        case Placeholder::kUnsigned:
            // Negative codes wrap to unsigned here: with a 32-bit unsigned, -1 shows as ffffffff
            // under %x.
            std::snprintf(buffer.data(), buffer.size(), entry.text, static_cast<unsigned>(number));
            break;
        case Placeholder::kUnsignedShort:
            // An unsigned short argument arrives promoted to int.
            std::snprintf(buffer.data(), buffer.size(), entry.text, static_cast<int>(static_cast<unsigned short>(number)));
            break;
        case Placeholder::kNone:
            std::snprintf(buffer.data(), buffer.size(), entry.text, 0);
            break;
    }
    write_formatted(buffer);
}

// The lock must cover both the move and the print, or another thread could move the cursor between
// them. print_message takes no lock itself.
void print_message_at(ConsolePosition at, MessageId id) {
    ConsoleLockGuard guard;
    console_set_position(at.column, at.row);
    print_message(id);
}

void print_message_at(ConsolePosition at, MessageId id, const char* text) {
    ConsoleLockGuard guard;
    console_set_position(at.column, at.row);
    print_message(id, text);
}

void print_message_at(ConsolePosition at, MessageId id, long long number) {
    ConsoleLockGuard guard;
    console_set_position(at.column, at.row);
    print_message(id, number);
}

// The text must not be null, as its length is measured here. The colour is whatever the last print
// or cell left behind.
void write_text_at(ConsolePosition at, const char* text) {
    ConsoleLockGuard guard;
    console_set_position(at.column, at.row);
    console_write(text, std::strlen(text));
}

// The attribute stays set afterwards, so a following write_text_at is drawn in it.
void write_cell_at(ConsolePosition at, std::uint16_t attribute) {
    ConsoleLockGuard guard;
    console_set_position(at.column, at.row);
    console_set_attribute(attribute);
    console_write(" ", 1);
}

}  // namespace bw
