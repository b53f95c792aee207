// Where connection messages land on the activity board: the next row no
// running transfer holds, their line cleared to the frame, and a fresh start
// from the top when the rows run out.
#include "console/activity_board.h"

#include <gtest/gtest.h>

#include <string>

#include "console/activity.h"
#include "platform/console.h"
#include "screen_text.h"

namespace bw {
namespace {

constexpr std::int16_t kX = 21;
constexpr std::int16_t kY = 10;
const std::string kNotice = "incoming connection received";

class ActivityBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();
        activity_board_start(ConsolePosition{kX, kY});
    }
    // The area's row from home's column to the last column inside the frame.
    static std::string area_row(int row) { return screen_text(kX, kY + row, kFrameRightColumn - kX); }
    static std::string line_of(const std::string& text) {
        return text + std::string(static_cast<std::size_t>(kFrameRightColumn - kX) - text.size(), ' ');
    }
    // The rows a message went to, found by its text.
    static int row_showing(const std::string& text) {
        for (int row = 0; row < kActivityRows; ++row) {
            if (area_row(row).rfind(text, 0) == 0) return row;
        }
        return -1;
    }
};

// Seen on screen: "incoming connection receivede failed (error: 87)".
TEST_F(ActivityBoardTest, AShorterMessageLeavesNothingOfALongerOne) {
    write_text_at(ConsolePosition{kX, kY}, "CertCreateSelfSignCertificate failed (error: 87)");
    write_text_at(ConsolePosition{kX, kY + 1}, std::string(kFrameRightColumn - kX, 'x').c_str());
    show_activity_message(kMsgIncomingConnection);
    show_activity_text("Cannot accept connection: 10054");
    EXPECT_EQ(area_row(0), line_of(kNotice));
    EXPECT_EQ(area_row(1), line_of("Cannot accept connection: 10054"));
    EXPECT_EQ(console_cell(kFrameRightColumn, kY).length, 0) << "the frame's edge is not written";
}

// As a single service always has: six rows of messages, then the area is
// empty again and the next message starts at home.
TEST_F(ActivityBoardTest, WithoutTransfersSixRowsThenTheAreaEmpties) {
    for (int row = 0; row < kActivityRows - 2; ++row) {
        show_activity_message(kMsgIncomingConnection);
        EXPECT_EQ(area_row(row), line_of(kNotice)) << row;
    }
    show_activity_message(kMsgCannotServe, 5LL);
    for (int row = 0; row < kActivityRows; ++row) EXPECT_EQ(area_row(row), line_of("")) << row;
    show_activity_message(kMsgIncomingConnection);
    EXPECT_EQ(row_showing(kNotice), 0);
}

TEST_F(ActivityBoardTest, MessagesNeverLandOnTheRowsOfARunningTransfer) {
    TransferRows first;
    TransferRows second;
    TransferRows third;
    ASSERT_TRUE(board_enter_transfer(first));
    ASSERT_TRUE(board_enter_transfer(second));
    EXPECT_EQ(first.bar.row, kY);
    EXPECT_EQ(second.bar.row, kY + kTransferRows);
    for (int row = 0; row < kTransferSlots * kTransferRows; ++row) {
        write_text_at(ConsolePosition{kX, static_cast<std::int16_t>(kY + row)}, "transfer");
    }
    const std::string transfer_rows = [] {
        std::string all;
        for (int row = 0; row < kTransferSlots * kTransferRows; ++row) all += area_row(row);
        return all;
    }();
    const auto transfers_untouched = [&] {
        std::string all;
        for (int row = 0; row < kTransferSlots * kTransferRows; ++row) all += area_row(row);
        return all == transfer_rows;
    };

    // Both slots held: the last row alone is left, over and over.
    show_activity_message(kMsgIncomingConnection);
    show_activity_message(kMsgNoCurrentDirectory);
    EXPECT_TRUE(transfers_untouched());
    EXPECT_EQ(area_row(kMoreArrivingRow).substr(0, 20), "Cannot get current d");

    // A third waits: the last row counts it and messages have no row left.
    EXPECT_FALSE(board_enter_transfer(third));
    EXPECT_EQ(area_row(kMoreArrivingRow), line_of("1 more file arriving"));
    show_activity_message(kMsgIncomingConnection);
    EXPECT_TRUE(transfers_untouched());
    EXPECT_EQ(area_row(kMoreArrivingRow), line_of("1 more file arriving"));

    // The first leaves: its rows go to the third, still held, and drawn by it.
    board_leave_transfer(first);
    board_leave_transfer(first);  // twice does no harm
    EXPECT_EQ(area_row(kMoreArrivingRow), line_of(""));
    EXPECT_TRUE(transfers_untouched()) << "the rows stay as drawn until the third draws";
    ASSERT_TRUE(board_rows_granted(third));
    EXPECT_EQ(third.bar.row, kY);
    EXPECT_EQ(area_row(0), line_of("")) << "given blank";
    EXPECT_FALSE(board_rows_granted(third));

    // The second leaves: its rows are free for messages, the third's are not.
    board_leave_transfer(second);
    show_activity_message(kMsgIncomingConnection);
    EXPECT_GE(row_showing(kNotice), kTransferRows);
    for (int i = 0; i < 4; ++i) show_activity_message(kMsgIncomingConnection);
    for (int row = 0; row < kTransferRows; ++row) EXPECT_EQ(area_row(row), line_of("")) << row;
    board_leave_transfer(third);
}

}  // namespace
}  // namespace bw
