#pragma once
// The offered files on the console's screen, in the block the record of
// arrivals takes otherwise: while anything is offered, a line that says how
// to take an offer back, then one row per offer ("3 report.pdf   1.2 MB"),
// oldest first, and "+K more" on the last row when they do not all fit.
// Nothing is offered: the record of arrivals is back, as before any offer.

#include <cstdint>
#include <string_view>

#include "console/arrival_record.h"

namespace bw {

struct PanelOffer {
    int number = 0;
    std::string_view name;
    std::uint64_t size = 0;
};

// The panel's rows for offers[0..count), each exactly width cells; returns
// how many rows it filled (0 when count is 0). Only the offers that get a
// row are read: with more than fit, the first kRecordRows - 2.
int format_offer_panel(const PanelOffer* offers, int count, int width, RecordRows& rows);

// Draws the panel for the offer list as it is now.
void draw_offer_panel();

}  // namespace bw
