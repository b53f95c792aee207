// The offers' rows on the console: the take-back line first, one row per
// offer cut to the block's cells with the size kept whole, "+K more" when
// they do not all fit, and nothing at all while nothing is offered.
#include "offer/offer_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace bw {
namespace {

// At 50 characters it is padded in the 54-cell cases and cut after "and E" in the 30-cell one.
constexpr const char* kHead = "Offered: type its number and Enter to take it back";

// Fills up with spaces to the given width, and would cut a longer text. Padding the left part to
// the width minus the size's length puts the size at the right edge: 48 cells plus "1.2 MB" make
// 54.
std::string padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

struct PanelCase {
    const char* what;
    std::vector<PanelOffer> offers;
    int width;
    std::vector<std::string> rows;
};

TEST(OfferPanel, RowsForTheOffers) {
    const std::array<PanelOffer, 6> six = {{{1, "a.pdf", 10},
                                            {2, "b.pdf", 2000},
                                            {3, "c.pdf", 1},
                                            {4, "d.pdf", 999},
                                            {5, "e.pdf", 3},
                                            {6, "f.pdf", 4}}};
    // The block has room for the head line and four more rows. Four offers fill it exactly; with
    // five, the last row is needed for the count, so three are listed and "+2 more" stands for the
    // other two. In the 30-cell case the size takes 6 cells and the space before it 1, leaving 23
    // for number and name.
    const std::vector<PanelCase> cases = {
        {"nothing offered", {}, 54, {}},
        {"one offer", {{1, "report.pdf", 1234567}}, 54, {padded(kHead, 54), padded("1 report.pdf", 48) + "1.2 MB"}},
        {"numbers keep what the console called them", {{3, "a", 1}, {12, "b", 512}}, 54,
         {padded(kHead, 54), padded("3 a", 48) + "1 byte", padded("12 b", 45) + "512 bytes"}},
        {"a long name gives way to the size",
         {{7, "a-very-long-name-that-does-not-fit-in-the-block-at-all.tar.gz", 5000}}, 30,
         {"Offered: type its number and E", "7 a-very-long-name-that 5.0 KB"}},
        {"a control character is shown escaped", {{1, "a\tb", 5}}, 54,
         {padded(kHead, 54), padded("1 a\\x09b", 47) + "5 bytes"}},
        {"four fit", {six.begin(), six.begin() + 4}, 54,
         {padded(kHead, 54), padded("1 a.pdf", 46) + "10 bytes", padded("2 b.pdf", 48) + "2.0 KB",
          padded("3 c.pdf", 48) + "1 byte", padded("4 d.pdf", 45) + "999 bytes"}},
        {"five do not: the last row counts the rest", {six.begin(), six.begin() + 5}, 54,
         {padded(kHead, 54), padded("1 a.pdf", 46) + "10 bytes", padded("2 b.pdf", 48) + "2.0 KB",
          padded("3 c.pdf", 48) + "1 byte", padded("+2 more", 54)}},
        {"six", {six.begin(), six.end()}, 54,
         {padded(kHead, 54), padded("1 a.pdf", 46) + "10 bytes", padded("2 b.pdf", 48) + "2.0 KB",
          padded("3 c.pdf", 48) + "1 byte", padded("+3 more", 54)}},
    };
    for (const PanelCase& c : cases) {
        RecordRows rows{};
        // Stale text in the first row shows whether the formatter clears rows it does not use,
        // which matters most when nothing is offered.
        rows[0].fill('x');  // left over from before
        const int filled =
            format_offer_panel(c.offers.data(), static_cast<int>(c.offers.size()), c.width, rows);
        // This has to stop the test on a mismatch, since the loop below uses the returned count to
        // index the expected rows.
        ASSERT_EQ(filled, static_cast<int>(c.rows.size())) << c.what;
        for (int at = 0; at < filled; ++at) {
            EXPECT_EQ(std::string(rows[static_cast<std::size_t>(at)].data()), c.rows[static_cast<std::size_t>(at)])
                << c.what << ", row " << at;
        }
        // Rows past the returned count must be empty strings.
        for (int at = filled; at < kRecordRows; ++at) {
            EXPECT_EQ(rows[static_cast<std::size_t>(at)][0], '\0') << c.what << ", row " << at;
        }
    }
}

}  // namespace
}  // namespace bw
