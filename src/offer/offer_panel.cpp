/*
 * Lays the offers out as fixed-width rows and shows them in the record area. draw_offer_panel
 * copies what the rows need out of the list, format_offer_panel turns the copy into a head, offer
 * rows and perhaps a last "+K more", and the rows then go to the console. Widths are counted in
 * screen cells while the buffers are counted in bytes, and the two differ for names outside ASCII.
 */
#include "offer/offer_panel.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "console/escaped_text.h"
#include "offer/offer_list.h"
#include "platform/console.h"

namespace bw {
namespace {

constexpr const char* kPanelHead = "Offered: type its number and Enter to take it back";

// text then spaces up to width cells; text holds no more than width cells.
void pad_to(RecordLine& line, int used, int width) {
    // used is in cells, length in bytes; a space adds one to both, so they can advance together.
    std::size_t length = std::strlen(line.data());
    for (int cell = used; cell < width && length + 1 < line.size(); ++cell) line[length++] = ' ';
    line[length] = '\0';
}

void format_head(int width, RecordLine& line) {
    line.fill('\0');
    const int used = escape_for_screen(kPanelHead, width, line.data(), line.size());
    pad_to(line, used, width);
}

// "N name size": the size stays whole at the right, the name gives way.
void format_offer_row(const PanelOffer& offer, int width, RecordLine& line) {
    line.fill('\0');
    std::array<char, 16> number{};
    std::snprintf(number.data(), number.size(), "%d ", offer.number);
    SizeText size{};
    format_record_size(offer.size, size);
    const int number_cells = static_cast<int>(std::strlen(number.data()));
    const int size_cells = static_cast<int>(std::strlen(size.data()));
    // The 1 keeps a space before the size. At width 40, "3 " and "1.2 MB" leave 40 - 2 - 1 - 6 =
    // 31 cells for the name.
    const int name_cells = width - number_cells - 1 - size_cells;
    if (name_cells <= 0) {
        const int used = escape_for_screen(number.data(), width, line.data(), line.size());
        pad_to(line, used, width);
        return;
    }
    // Copies no final zero; the fill above already put zeros after it.
    std::memcpy(line.data(), number.data(), static_cast<std::size_t>(number_cells));
    const int name_used = escape_for_screen(offer.name, name_cells, line.data() + number_cells,
                                            line.size() - static_cast<std::size_t>(number_cells));
    // Pads to where the size begins: cell 34 in the example of width 40, so the size ends exactly
    // at the edge.
    pad_to(line, number_cells + name_used, width - size_cells);
    std::size_t length = std::strlen(line.data());
    std::snprintf(line.data() + length, line.size() - length, "%s", size.data());
}

void format_more(int more, int width, RecordLine& line) {
    line.fill('\0');
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "+%d more", more);
    const int used = escape_for_screen(text.data(), width, line.data(), line.size());
    pad_to(line, used, width);
}

}  // namespace

int format_offer_panel(const PanelOffer* offers, int count, int width, RecordRows& rows) {
    for (RecordLine& row : rows) row.fill('\0');
    if (count <= 0 || width <= 0) return 0;
    format_head(width, rows[0]);
    constexpr int kOfferRows = kRecordRows - 1;
    const bool all_fit = count <= kOfferRows;
    // When not all fit, the last row goes to the "+K more" line. Were kRecordRows 8, 7 offers
    // would fill all 8 rows, while 8 offers would list 6 and "+2 more".
    const int listed = all_fit ? count : kOfferRows - 1;
    for (int at = 0; at < listed; ++at) {
        format_offer_row(offers[at], width, rows[static_cast<std::size_t>(at + 1)]);
    }
    if (all_fit) return 1 + count;
    format_more(count - listed, width, rows[kRecordRows - 1]);
    return kRecordRows;
}

void draw_offer_panel() {
    // Copied out under the list's lock, drawn under the console's alone.
    std::array<PanelOffer, kRecordRows> shown{};
    // The views in shown point into this array, so it has to live until the rows are formatted.
    // The names are copied because an offer may be freed as soon as the lock is released.
    std::array<OfferName, kRecordRows> names{};
    int count = 0;
    for_each_offer(offer_list(), [&](const Offer& offer) {
        if (count < kRecordRows) {
            names[static_cast<std::size_t>(count)] = offer.name;
            shown[static_cast<std::size_t>(count)].number = offer.number;
            shown[static_cast<std::size_t>(count)].size = offer.version.size;
        }
        // Counts past the copied ones too, so that the "+K more" number is right.
        ++count;
    });
    const int copied = count < kRecordRows ? count : kRecordRows;
    for (int at = 0; at < copied; ++at) {
        shown[static_cast<std::size_t>(at)].name = names[static_cast<std::size_t>(at)].data();
    }
    // Past the rows' room only the count matters: the rows list the first ones.
    RecordRows rows{};
    const int width = record_area(kConsoleColumns, kConsoleRows).width;
    const int filled = format_offer_panel(shown.data(), count, width, rows);
    show_in_record_area(rows, filled);
}

}  // namespace bw
