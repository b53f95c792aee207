// The header screen: title, the address block and the download directory.
#include "console/header_screen.h"

#include "console/activity.h"
#include "console/messages.h"
#include "platform/net.h"
#include "platform/process.h"

namespace bw {

namespace {

constexpr std::int16_t kHeaderColumn = 2;
constexpr std::int16_t kIndent = 5;
constexpr std::int16_t kPromptLength = 9;  // "choice ? "
constexpr std::uint16_t kLightGrey = 0x0007;
constexpr std::uint16_t kDarkGrey = 0x0008;  // as the activity area's label
constexpr int kExitTooManyAddresses = 4;

// Wrapping the array lets dotted return it by value. In calls such as dotted(chosen).text the
// temporary lives until the full expression ends, so the pointer must not be kept beyond the call.
struct DottedAddress {
    char text[16] = {};
};

DottedAddress dotted(std::uint32_t address) {
    DottedAddress result;
    net_address_text(address, result.text);
    return result;
}

void print_indented(ScreenCursor& cursor, MessageId id, const char* text) {
    // The indent is undone after printing, so callers can go on moving the row and find the column
    // unchanged.
    cursor.current.column += kIndent;
    print_message_at(cursor.current, id, text);
    cursor.current.column -= kIndent;
}

// The URL stands out in bright white and underlined; what follows is grey.
void print_url(ScreenCursor& cursor, std::uint32_t address) {
    // Held until the attribute is back to grey, so no other thread that takes the lock prints in
    // the URL's colours.
    ConsoleLockGuard guard;
    print_indented(cursor, kMsgUrl, dotted(address).text);
    console_set_attribute(kLightGrey);
}

// Waits for the key "1" or "2"; other keys and events are ignored. Input that
// can no longer be read would leave nothing to wait for, so it takes the
// first address.
char read_choice(InputReader read_input, int row_count) {
    for (;;) {
        ConsoleInputEvent event;
        if (read_input(&event) != 0) return '1';
        if (!event.key_down) continue;
        // Anything but a digit becomes 0 and is refused below. Row 0 is never offered, so with
        // three rows the accepted keys are "1" and "2".
        const int number = (event.character >= '0' && event.character <= '9') ? event.character - '0' : 0;
        if (number >= 1 && number < row_count) return event.character;
    }
}

}  // namespace

int show_header(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table, InputReader read_input) {
    cursor.current = ConsolePosition{kHeaderColumn, 2};
    print_message_at(cursor.current, kMsgTitle);
    cursor.current.row = 3;
    console_hide_cursor();
    print_message_at(cursor.current, kMsgServiceName);
    {
        ConsoleLockGuard guard;
        console_set_attribute(kDarkGrey);
        write_text_at(kStopLinePosition, kStopLine);
    }
    cursor.current.row = 4;

    const int row_count = discover_addresses(cursor, chosen, table, read_input);
    // Only these two counts mean that an address was chosen and its URL printed; any other is
    // handed back with chosen left as it was.
    if (row_count != 2 && row_count != 3) return row_count;

    cursor.current.row += 2;
    print_message_at(cursor.current, kMsgDownloadDirIs);
    cursor.current.row += 2;
    print_indented(cursor, kMsgDownloads, nullptr);
    return row_count;
}

int discover_addresses(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table,
                       InputReader read_input) {
    const int row_count = table.row_count;
    // Checked before any row is read: a count above the capacity means rows beyond the array, and
    // a count below 2 means there is nothing besides the loopback.
    if (table.error != 0 || row_count > kAddressTableCapacity || row_count < 2) {
        cursor.current.row += 2;
        print_message_at(cursor.current, kMsgNoConnectivity);
        fatal_wait();
        // A failed read returns 0 whatever the count says, because a stale 2 or 3 would make
        // show_header carry on as if an address had been chosen.
        return table.error != 0 ? 0 : row_count;
    }
    if (row_count == 2) {
        show_single_address(cursor, chosen, table);
    } else if (row_count == 3) {
        choose_between_two(cursor, chosen, table, read_input);
    } else {
        // What remains is a count of 4: the table fitted, but it holds three addresses and the
        // prompt offers two.
        cursor.current.row += 1;
        print_message_at(cursor.current, kMsgTooManyAddresses);
        fatal_wait();
        process_exit(kExitTooManyAddresses);
    }
    return row_count;
}

void show_single_address(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table) {
    chosen = table.rows[1];
    // From row 4 the steps lead to 6, 8, 10 and 12 for the URL; show_header continues from there
    // at 14 and 16.
    cursor.current.row += 2;
    print_message_at(cursor.current, kMsgOneAddress);
    cursor.current.row += 2;
    print_indented(cursor, kMsgAddress, dotted(chosen).text);
    cursor.current.row += 2;
    print_message_at(cursor.current, kMsgAvailableAt);
    cursor.current.row += 2;
    print_url(cursor, chosen);
}

void choose_between_two(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table,
                        InputReader read_input) {
    const std::uint32_t first = table.rows[1];
    const std::uint32_t second = table.rows[2];
    cursor.current.row += 2;
    print_message_at(cursor.current, kMsgTwoAddresses);
    cursor.current.row += 2;
    print_message_at(cursor.current, kMsgChoice1, dotted(first).text);
    cursor.current.row += 1;
    print_message_at(cursor.current, kMsgChoice2, dotted(second).text);
    cursor.current.row += 1;
    print_message_at(cursor.current, kMsgChoicePrompt);

    // Two characters, so that the key can be written as zero-terminated text.
    const char choice[2] = {read_choice(read_input, table.row_count), '\0'};
    // Echoes the key just after the prompt on the same row, then returns to the header's column.
    cursor.current.column += kPromptLength;
    write_text_at(cursor.current, choice);
    cursor.current.column -= kPromptLength;

    cursor.current.row += 2;
    print_message_at(cursor.current, kMsgAvailableAt);
    cursor.current.row += 1;
    // read_choice returns "1" or "2" here, so anything other than "1" is the second address. It
    // also returns "1" when input fails, which makes the first address the fallback.
    chosen = choice[0] == '1' ? first : second;
    cursor.current.row += 1;
    // The URL lands on row 14 here, two rows lower than with a single address, and the download
    // lines move down with it.
    print_url(cursor, chosen);
}

}  // namespace bw
