// The QR code and the HTTPS lines beside the header: where they go, that they
// cover nothing the header, the frame or the activity area holds, and that the
// half blocks read back as the symbol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/activity.h"
#include "console/address_panel.h"
#include "console/header_screen.h"
#include "console/messages.h"
#include "platform/console.h"
#include "screen_text.h"

namespace bw {
namespace {

// The longest dotted forms make the longest header lines.
AddressTable widest_table(int row_count) {
    // Row 0 is the loopback address and is counted, so a row_count of 2 means one network address
    // and 3 means two. Row 2 is filled either way; only row_count tells whether it is in use.
    AddressTable table;
    table.row_count = row_count;
    table.rows[0] = address_of(127, 0, 0, 1);
    table.rows[1] = address_of(255, 255, 255, 254);
    table.rows[2] = address_of(255, 255, 255, 253);
    return table;
}

// Takes the keyboard's place in show_header and answers 2 at once. With three rows that picks row
// 2, the address ending in 253; with two rows the screen ends up with row 1, ending in 254.
int press_two(ConsoleInputEvent* event) {
    *event = ConsoleInputEvent{true, '2'};
    return 0;
}

// 32 pairs, enough for four rows of eight; each row's text is different, so swapped or repeated
// rows would show.
constexpr char kFingerprint[] =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:0F:1E:2D:3C:4B:5A:69:78:87:96:A5:B4:C3:D2:E1:F0";

// Only the first length bytes of the text are compared, since whatever lies after them is not part
// of the cell.
bool same(const ConsoleCell& a, const ConsoleCell& b) {
    return a.length == b.length && a.attribute == b.attribute &&
           std::memcmp(a.text.data(), b.text.data(), a.length) == 0;
}

// Row by row, so cell (c, r) is at index r * kConsoleColumns + c, which the comparisons of two
// snapshots rely on.
std::vector<ConsoleCell> all_cells() {
    std::vector<ConsoleCell> cells;
    for (int row = 0; row < kConsoleRows; ++row) {
        for (int column = 0; column < kConsoleColumns; ++column) cells.push_back(console_cell(column, row));
    }
    return cells;
}

// The whole start-up screen as the program draws it: header, frame and label.
std::uint32_t draw_start_screen(int row_count, int& frame_top) {
    // Opened anew for each screen, so that a cell nobody has written has length 0 and can be told
    // from a written space.
    console_open_offscreen();
    ScreenCursor cursor;
    std::uint32_t chosen = 0;
    EXPECT_EQ(show_header(cursor, chosen, widest_table(row_count), press_two), row_count);
    // The gap under the header depends on the number of rows: the cursor ends on row 16 with two
    // rows and on 18 with three, which puts the frame at 19 and 20.
    frame_top = cursor.current.row + (row_count < 3 ? 3 : 2);
    draw_activity_frame(ConsolePosition{0, static_cast<std::int16_t>(frame_top)});
    print_message_at(ConsolePosition{2, static_cast<std::int16_t>(frame_top + 1)}, kMsgShowActivity);
    return chosen;
}

// Module (x, y) of the picture the half blocks draw: 1 light, 0 dark.
int light_half(int column, int row, bool lower) {
    // One cell carries two modules, one above the other: a full block is light in both, a half
    // block in one, a space in none. An unwritten cell gives an empty glyph and fails the check
    // for a space.
    const ConsoleCell cell = console_cell(column, row);
    const std::string glyph(cell.text.data(), cell.length);
    if (glyph == "\u2588") return 1;
    if (glyph == "\u2580") return lower ? 0 : 1;
    if (glyph == "\u2584") return lower ? 1 : 0;
    EXPECT_EQ(glyph, " ") << "cell (" << column << "," << row << ")";
    return 0;
}

TEST(AddressPanel, CoversNothingOfTheStartScreenForOneAndTwoAddresses) {
    for (const int row_count : {2, 3}) {
        int frame_top = 0;
        const std::uint32_t chosen = draw_start_screen(row_count, frame_top);
        EXPECT_EQ(frame_top, row_count == 2 ? 19 : 20);
        const std::vector<ConsoleCell> before = all_cells();
        // A position and a colour the panel itself does not use, so drawing that fails to put them
        // back is noticed below.
        console_set_position(33, 27);
        console_set_attribute(0x0008);

        draw_address_qr(chosen);
        show_secure_address(chosen, kFingerprint);

        std::int16_t column = 0;
        std::int16_t row = 0;
        console_position(&column, &row);
        EXPECT_EQ(column, 33);
        EXPECT_EQ(row, 27);
        EXPECT_EQ(console_attribute(), 0x0008);

        const std::vector<ConsoleCell> after = all_cells();
        int changed = 0;
        for (int r = 0; r < kConsoleRows; ++r) {
            for (int c = 0; c < kConsoleColumns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * kConsoleColumns + c);
                if (same(before[i], after[i])) continue;
                ++changed;
                // A changed cell must have been unwritten before; even a space of the header
                // counts as held.
                EXPECT_EQ(before[i].length, 0) << "(" << c << "," << r << ") held something: " << row_count;
                EXPECT_TRUE(c >= kPanelFirstColumn && c <= kPanelLastColumn && r >= kPanelFirstRow &&
                            r <= kPanelLastRow && r < frame_top)
                    << "(" << c << "," << r << ") is outside the panel";
            }
        }
        // The whole symbol is drawn, 33 x 17 cells: its dark cells are written
        // spaces, not cells left as they were.
        const QrPlacement place = qr_placement(25);
        // 25 modules and a quiet zone of 4 on both sides make 33 columns, 86 to 118. Two modules
        // share a cell's height, so 33 lines need 17 rows, the last one half used.
        EXPECT_EQ(place.column, 86);
        EXPECT_EQ(place.row, 1);
        EXPECT_EQ(place.width, 33);
        EXPECT_EQ(place.height, 17);
        for (int r = place.row; r < place.row + place.height; ++r) {
            for (int c = place.column; c < place.column + place.width; ++c) {
                EXPECT_EQ(console_cell(c, r).attribute, 0x000F) << c << "," << r;
                EXPECT_NE(console_cell(c, r).length, 0) << c << "," << r;
            }
        }
        EXPECT_EQ(console_cell(place.column - 1, 5).length, 0);
        // The address is 24 characters long; one more column is read, and its underscore shows
        // that nothing was written after the final slash.
        EXPECT_EQ(screen_text(57, 6, 25), "https://255.255.255.25" + std::string(row_count == 2 ? "4" : "3") + "/_");
        EXPECT_EQ(console_cell(57, 6).attribute, 0x800F);
        EXPECT_EQ(screen_text(57, 7, 24), std::string(24, '_'));
        EXPECT_EQ(screen_text(57, 8, 24), "Certificate SHA-256_____");
        EXPECT_EQ(screen_text(57, 9, 24), "fingerprint:____________");
        EXPECT_EQ(screen_text(57, 10, 24), "00:11:22:33:44:55:66:77_");
        EXPECT_EQ(screen_text(57, 11, 24), "88:99:AA:BB:CC:DD:EE:FF_");
        EXPECT_EQ(screen_text(57, 12, 24), "0F:1E:2D:3C:4B:5A:69:78_");
        EXPECT_EQ(screen_text(57, 13, 24), "87:96:A5:B4:C3:D2:E1:F0_");
        EXPECT_EQ(screen_text(57, 14, 24), std::string(24, '_'));
        EXPECT_EQ(console_cell(57, 8).attribute, 0x0007);
        EXPECT_EQ(console_cell(57, 10).attribute, 0x0007);
        // The caption centred under the symbol, on the panel's last row.
        EXPECT_EQ(screen_text(86, 18, 33), "__Scan with the phone's camera___");
        EXPECT_EQ(console_cell(88, 18).attribute, 0x0007);
        // 561 + 28 + 24 + 19 + 12 + 92 = 736 cells. The exact sum also catches a stray write
        // inside the panel's bounds, which the check on each cell would let pass.
        EXPECT_EQ(changed, 33 * 17 + 28 + 24 + 19 + 12 + 4 * 23)
            << "the symbol, its caption, the HTTPS address, the heading and four fingerprint rows";

        // Clearing the activity area leaves the panel alone.
        clear_activity_rows(ConsolePosition{21, static_cast<std::int16_t>(frame_top + 1)}, 0, kActivityRows);
        // Only the rows above the frame are compared, for the clearing is meant to change those
        // below.
        const std::vector<ConsoleCell> cleared = all_cells();
        for (int r = 0; r < frame_top; ++r) {
            for (int c = 0; c < kConsoleColumns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * kConsoleColumns + c);
                EXPECT_TRUE(same(after[i], cleared[i])) << c << "," << r;
            }
        }
    }
}

TEST(AddressPanel, HalfBlocksReadBackAsTheSymbolInItsQuietZone) {
    console_open_offscreen();
    QrCode code;
    ASSERT_EQ(qr_encode("http://255.255.255.255/", code), 0);
    draw_qr_code(code);
    const QrPlacement place = qr_placement(code.size);
    // Both loops run over the width, because the symbol is square in modules while height counts
    // cells.
    for (int y = 0; y < place.width; ++y) {
        for (int x = 0; x < place.width; ++x) {
            // In the quiet zone the coordinates fall outside the symbol, -4 at the first column
            // for a quiet zone of 4, and qr_module must answer false there so that light is
            // expected.
            const int want = qr_module(code, x - place.quiet, y - place.quiet) ? 0 : 1;
            // Line y is in cell row y / 2, odd lines in the lower half: y = 5 is the lower half of
            // the third row.
            EXPECT_EQ(light_half(place.column + x, place.row + y / 2, y % 2 == 1), want) << x << "," << y;
        }
    }
    // The half row below the last module row is the ground, not more quiet zone.
    EXPECT_EQ(light_half(place.column, place.row + place.height - 1, true), 0);
}

TEST(AddressPanel, PlacementNarrowsTheQuietZoneThenGivesUp) {
    struct Case {
        int size, column, row, quiet, width, height;
    };
    // The right edge stays at column 118, so the column is 119 less the width. Size 29 with quiet
    // zones of 4, 3 and 2 needs 19, 18 and 17 rows, and only the last fits. A symbol that cannot
    // fit gets all zeros.
    const Case cases[] = {
        {21, 90, 1, 4, 29, 15},  // version 1
        {25, 86, 1, 4, 33, 17},  // version 2: every address URL
        {29, 86, 1, 2, 33, 17},  // version 3: 4 or 3 would leave no row for the caption
        {33, 0, 0, 0, 0, 0},     // version 4: even 2 would need 19 rows
        {57, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QrPlacement place = qr_placement(c.size);
        EXPECT_EQ(place.column, c.column) << c.size;
        EXPECT_EQ(place.row, c.row) << c.size;
        EXPECT_EQ(place.quiet, c.quiet) << c.size;
        EXPECT_EQ(place.width, c.width) << c.size;
        EXPECT_EQ(place.height, c.height) << c.size;
    }
    console_open_offscreen();
    QrCode big;
    ASSERT_EQ(qr_encode(std::string(60, 'x'), big), 0);
    // Makes sure the text gives a symbol too large to place; with a smaller one the blank screen
    // expected below would be the wrong result.
    ASSERT_EQ(big.version, 4);
    draw_qr_code(big);
    for (int r = 0; r < kConsoleRows; ++r) EXPECT_EQ(screen_text(0, r, kConsoleColumns), std::string(kConsoleColumns, '_'));
}

}  // namespace
}  // namespace bw
