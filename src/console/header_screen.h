#pragma once
// The top of the console screen: title rows, the address to open (chosen by
// the user when there are two) and the download-directory rows.

#include <cstdint>

#include "console/address_table.h"
#include "console/screen_cursor.h"
#include "platform/console.h"

namespace bw {

// How to stop the program, under the title rows, where nothing else is
// drawn in either address block.
inline constexpr char kStopLine[] = "To stop: press Ctrl+C or close this window.";
inline constexpr ConsolePosition kStopLinePosition{2, 4};

// Where key presses come from: the console, or a script in tests.
using InputReader = int (*)(ConsoleInputEvent* event);

// Prints the whole header from row 2 and stores the chosen address. Returns
// the table's row count: 2 or 3 when an address was chosen; any other count
// means the no-connectivity wait has ended, and nothing below it was printed.
// Leaves current at column 2 on the row of the last printed line.
int show_header(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table,
                InputReader read_input = console_read_input);

// The address block below the title rows; same result as show_header. Four
// rows are too many: the message stays until the input ends, then the
// process ends with code 4.
int discover_addresses(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table,
                       InputReader read_input = console_read_input);

void show_single_address(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table);
void choose_between_two(ScreenCursor& cursor, std::uint32_t& chosen, const AddressTable& table,
                        InputReader read_input = console_read_input);

}  // namespace bw
