// Key presses decoded from raw terminal bytes, fed whole and split at every
// offset.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/posix/terminal_input.h"

namespace bw {
namespace {

// Events as text: "k<char>" for a key-down event, "o" for any other event.
std::string describe(const ConsoleInputEvent& event) {
    return event.key_down ? std::string("k") + event.character : std::string("o");
}

// Feeds the input in two reads split at `split`, decoding whatever is
// decodable after each read, and then flushes as when no more bytes come.
std::string decode_split(std::string_view input, std::size_t split) {
    std::string pending;
    std::string events;
    auto drain = [&](bool complete) {
        for (int guard = 0; guard < 100 && !pending.empty(); ++guard) {
            ConsoleInputEvent event;
            const std::size_t used = decode_key(reinterpret_cast<const unsigned char*>(pending.data()), pending.size(),
                                                complete, &event);
            if (used == 0) return;
            EXPECT_LE(used, pending.size());
            events += describe(event) + " ";
            pending.erase(0, used);
        }
    };
    pending.append(input.substr(0, split));
    drain(false);
    pending.append(input.substr(split));
    drain(false);
    drain(true);
    EXPECT_TRUE(pending.empty());
    return events;
}

TEST(TerminalInput, KeysAndSequencesWholeAndSplitAtEveryOffset) {
    struct Row {
        const char* name;
        std::string_view input;
        const char* events;
    };
    const Row rows[] = {
        {"digits", "12", "k1 k2 "},
        {"enter and ctrl key", "\r\x03", "k\r k\x03 "},
        {"lone escape", "\x1b", "k\x1b "},
        {"arrow up", "\x1b[A", "o "},
        {"shifted arrow with digits", "\x1b[1;2A" "1", "o k1 "},
        {"function key", "\x1b[15~2", "o k2 "},
        {"keypad application mode", "\x1bOP" "x", "o kx "},
        {"linux console F1", "\x1b[[A" "1", "o k1 "},
        {"alt with a digit", "\x1b" "1" "2", "o k2 "},
        {"escape then arrow", "\x1b\x1b[B", "k\x1b o "},
        {"long report with digits", "\x1b[<0;100;200M" "2", "o k2 "},
        {"cut sequence at the end", "\x1b[12;", "o "},
        {"sequence broken by a control byte", "\x1b[1\r", "o k\r "},
        {"two-byte character", "\xc3\xa9" "1", "o k1 "},
        {"four-byte character", "\xf0\x9f\x98\x80", "o "},
        {"stray continuation byte", "\x80" "2", "o k2 "},
        {"cut character at the end", "\xe2\x94", "o "},
    };
    for (const Row& row : rows) {
        for (std::size_t split = 0; split <= row.input.size(); ++split) {
            EXPECT_EQ(decode_split(row.input, split), row.events) << row.name << " split at " << split;
        }
    }
}

// A whole non-ASCII character carries its bytes for a reader of text (a
// path typed or dropped into the terminal); keys, sequences and broken
// characters carry none.
TEST(TerminalInput, CharactersBeyondAsciiCarryTheirBytes) {
    const struct {
        std::string_view input;
        std::string text;  // what the events' texts make together
    } rows[] = {
        {"/tmp/\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9\xc3\xa9"},
        {"\xe6\x97\xa5\xf0\x9f\x8e\xab", "\xe6\x97\xa5\xf0\x9f\x8e\xab"},
        {"\x1b[A\x1b" "1", ""},
        {"\x80\xe2\x94", ""},
    };
    for (const auto& row : rows) {
        for (std::size_t split = 0; split <= row.input.size(); ++split) {
            std::string pending(row.input.substr(0, split));
            std::string text;
            auto drain = [&](bool complete) {
                for (int guard = 0; guard < 100 && !pending.empty(); ++guard) {
                    ConsoleInputEvent event;
                    const std::size_t used = decode_key(reinterpret_cast<const unsigned char*>(pending.data()),
                                                        pending.size(), complete, &event);
                    if (used == 0) return;
                    EXPECT_TRUE(event.text_length == 0 || !event.key_down);
                    text.append(event.text.data(), event.text_length);
                    pending.erase(0, used);
                }
            };
            drain(false);
            pending.append(row.input.substr(split));
            drain(false);
            drain(true);
            EXPECT_EQ(text, row.text) << "split at " << split;
        }
    }
}

TEST(TerminalInput, IncompleteInputWaitsForMore) {
    const struct {
        std::string_view bytes;
    } rows[] = {{"\x1b"}, {"\x1b["}, {"\x1b[1;5"}, {"\x1bO"}, {"\x1b[["}, {"\xe2\x94"}};
    for (const auto& row : rows) {
        ConsoleInputEvent event;
        EXPECT_EQ(decode_key(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size(), false, &event),
                  0u);
    }
}

}  // namespace
}  // namespace bw
