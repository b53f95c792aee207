// The activity frame and the blanking of the activity area.
#include <gtest/gtest.h>

#include <string>

#include "console/activity.h"
#include "console/messages.h"
#include "platform/console.h"
#include "screen_text.h"

namespace bw {
namespace {

constexpr int kTop = 19;

class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override { console_open_offscreen(); }
};

TEST_F(ActivityTest, FrameCellsCarryTheBoxLines) {
    draw_activity_frame(ConsolePosition{2, kTop});
    struct Expect {
        int column, row;
        std::uint16_t attribute;
    };
    const Expect cells[] = {
        {1, kTop, 0x0C07},       {2, kTop, 0x0407},      {117, kTop, 0x0407},     {118, kTop, 0x1407},
        {118, kTop + 1, 0x1007}, {118, kTop + 8, 0x1007}, {1, kTop + 1, 0x0807},   {1, kTop + 8, 0x0807},
        {1, kTop + 9, 0x0407},   {60, kTop + 9, 0x0407},  {118, kTop + 9, 0x0407},
    };
    for (const Expect& e : cells) {
        const ConsoleCell cell = console_cell(e.column, e.row);
        EXPECT_EQ(cell.attribute, e.attribute) << e.column << "," << e.row;
        EXPECT_EQ(std::string(cell.text.data(), cell.length), " ") << e.column << "," << e.row;
    }
    // Nothing outside the box's lines: the given column is ignored, the inside
    // and the cells beside the box stay unwritten.
    EXPECT_EQ(screen_text(0, kTop, 1), "_");
    EXPECT_EQ(screen_text(119, kTop, 1), "_");
    EXPECT_EQ(screen_text(2, kTop + 1, 116), std::string(116, '_'));
    EXPECT_EQ(screen_text(2, kTop + 8, 116), std::string(116, '_'));
    EXPECT_EQ(screen_text(0, kTop + 10, 120), std::string(120, '_'));
    EXPECT_EQ(screen_text(0, kTop - 1, 120), std::string(120, '_'));
}

// The area's rows are blanked to the frame's right edge, for a file line may
// reach past the area's 79 columns; the frame, the label and the row below stay.
TEST_F(ActivityTest, ClearingBlanksTheAreaUpToTheFrame) {
    draw_activity_frame(ConsolePosition{2, kTop});
    print_message_at(ConsolePosition{2, kTop + 1}, kMsgShowActivity);
    const ConsolePosition home{21, kTop + 1};
    // Activity lines reaching past the area on every side.
    console_set_attribute(0x000F);
    const std::string line(97, 'x');
    for (int row = home.row; row <= home.row + 7; ++row) {
        write_text_at(ConsolePosition{21, static_cast<std::int16_t>(row)}, line.c_str());
    }

    clear_activity_rows(home, 0, kActivityRows);

    for (int row = home.row; row <= home.row + 6; ++row) {
        EXPECT_EQ(screen_text(21, row, 97), std::string(97, ' ')) << row;
        EXPECT_EQ(console_cell(118, row).attribute, 0x1007) << row;
    }
    EXPECT_EQ(screen_text(21, home.row + 7, 3), "xxx") << "the row below the area";
    EXPECT_EQ(screen_text(2, home.row, 19), "Show send/receive: ");
    EXPECT_EQ(console_cell(1, home.row + 3).attribute, 0x0807);
    EXPECT_EQ(console_cell(50, kTop).attribute, 0x0407);
}

}  // namespace
}  // namespace bw
