#include "upload/transfer_display.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <string>
#include <vector>

#include "console/activity.h"
#include "console_text.h"

namespace bw {
namespace {

constexpr std::int16_t kHomeColumn = 21;
constexpr std::int16_t kHomeRow = 10;
constexpr std::uint16_t kBarCell = 0x8476;

class TransferDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();
        activity_board_start(ConsolePosition{kHomeColumn, kHomeRow});
        progress_ = UploadProgress{};
        start_transfer_display(progress_);
    }
    void TearDown() override { end_transfer_display(progress_); }
    // Counts pieces as the receiver does; the last piece, which completes the
    // body, is left uncounted.
    void count_pieces(std::uint64_t base, const std::vector<std::uint64_t>& counted) {
        show_transfer_start(progress_, "report.pdf", base);
        std::uint64_t now = progress_.start_ms;
        for (const std::uint64_t count : counted) update_transfer_display_at(progress_, count, now += 10);
    }
    std::string percentage_text() const { return console_text(kHomeColumn + 53, kHomeRow, 7); }
    int bar_cells() const { return cells_with_attribute(kHomeColumn + 1, kHomeRow, kBarCell); }

    UploadProgress progress_;
};

TEST_F(TransferDisplayTest, StartShowsTheEdgeTheFileLineAndZeroPercent) {
    EXPECT_EQ(console_cell(kHomeColumn, kHomeRow).attribute, kBarLeftEdge);
    show_transfer_start(progress_, "report.pdf", 1000);
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 2, 26), file_label() + "report.pdf");
    EXPECT_EQ(console_cell(kHomeColumn, kHomeRow + 2).attribute, 0x8);
    EXPECT_EQ(console_text(kHomeColumn + 53, kHomeRow, 6), "   0 %");
}

// An upload that goes on after a break draws its bar from what was stored
// before, and its speed from the new bytes alone.
TEST_F(TransferDisplayTest, AResumedTransferStartsFromTheStoredPercentage) {
    show_transfer_resume(progress_, "film.mp4", 1000, 730);
    EXPECT_EQ(percentage_text(), "  73 % ");
    EXPECT_EQ(bar_cells(), 36);
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 2, 24), file_label() + "film.mp4");
    update_transfer_display_at(progress_, 100, progress_.start_ms + 1000);
    EXPECT_EQ(percentage_text(), "  83 % ");
    EXPECT_STREQ(progress_.speed_text.data(), "0.10");
    EXPECT_EQ(progress_.speed_message, kMsgSpeedKB);
}

// A transfer shorter than the refresh ends with its whole run's speed, not
// the first piece's.
TEST_F(TransferDisplayTest, TheEndShowsTheWholeRunsSpeed) {
    show_transfer_start(progress_, "photo.jpg", 3000000);
    progress_.start_ms -= 800;  // the run began 0.8 s ago
    update_transfer_display_at(progress_, 65536, progress_.start_ms + 1);
    update_transfer_display_at(progress_, 3000000 - 65536, progress_.start_ms + 700);
    finish_transfer_display(progress_);
    const double shown = std::atof(progress_.speed_text.data());
    EXPECT_EQ(progress_.speed_message, kMsgSpeedMB);
    EXPECT_GT(shown, 3.0);
    EXPECT_LE(shown, 3.75);
}

TEST_F(TransferDisplayTest, ALongTransferDrawsAtMost49Cells) {
    count_pieces(100000, std::vector<std::uint64_t>(99, 1000));
    EXPECT_EQ(console_text(kHomeColumn + 53, kHomeRow, 8), "  99 %  ");
    finish_transfer_display(progress_);
    EXPECT_EQ(bar_cells(), 49);
    EXPECT_EQ(console_cell(kHomeColumn + 50, kHomeRow).attribute, kBarRightEdge);
    EXPECT_EQ(percentage_text(), " 100 % ");
    EXPECT_EQ(progress_.drawn_percentage, 98);
}

TEST_F(TransferDisplayTest, TheBarFollowsThePercentageWhateverThePieceSize) {
    struct Row {
        std::vector<std::uint64_t> counted;
        int cells;
        const char* percentage;
    } rows[] = {
        {{}, 0, "   0 %  "},
        {{2}, 0, "   0 %  "},  // 2 % is not past the drawn cells by more than 2
        {{3}, 1, "  3 %   "},
        {{40, 40}, 39, "  80 %  "},
        {{99}, 49, "  99 %  "},
        {{5, 3}, 3, "  8 %   "},
    };
    for (const Row& row : rows) {
        SetUp();
        count_pieces(100, row.counted);
        EXPECT_EQ(console_text(kHomeColumn + 53, kHomeRow, 8), row.percentage) << row.cells;
        finish_transfer_display(progress_);
        EXPECT_EQ(bar_cells(), row.cells) << row.cells;
        EXPECT_EQ(console_cell(kHomeColumn + 1 + row.cells, kHomeRow).attribute, kBarRightEdge);
        EXPECT_EQ(percentage_text(), " 100 % ");
    }
}

// The speed is this run's bytes over this run's time, shown again at most
// once a second.
TEST_F(TransferDisplayTest, SpeedIsThisRunsBytesOverThisRunsTime) {
    show_transfer_start(progress_, "f", 100000000);
    const std::uint64_t start = progress_.start_ms;
    const int speed_row = kHomeRow + 1;
    struct Step {
        std::uint64_t at_ms;
        std::uint64_t count;
        const char* speed;
    } steps[] = {
        {500, 1024, "transfer speed: 2.05 KB/s    "},     // the first piece shows at once
        {1400, 5000000, "transfer speed: 2.05 KB/s    "},  // under a second later: unchanged
        {1500, 2000000, "transfer speed: 4.67 MB/s    "},  // 7 MB in 1.5 s
        {4000, 5992998976, "transfer speed: 1.50 GB/s    "},  // 6 GB in 4 s
    };
    for (const Step& step : steps) {
        update_transfer_display_at(progress_, step.count, start + step.at_ms);
        EXPECT_EQ(console_text(kHomeColumn, speed_row, 29), step.speed) << step.at_ms;
    }
}

TEST_F(TransferDisplayTest, ResultTextsComeFromTheStoredSize) {
    show_transfer_start(progress_, "f", 10);
    UploadResult result;
    format_upload_result(progress_, "f (1)", 5000000, result);
    EXPECT_STREQ(result.file_name.data(), "f (1)");
    EXPECT_STREQ(result.size_text.data(), "5.00 MB");
    EXPECT_NE(result.duration_text[0], '\0');
}

// The frame's right edge (column 118) is never written over, whatever the
// name, and a cut never leaves half a UTF-8 sequence.
TEST_F(TransferDisplayTest, ALongNameEndsAtTheLastCellInsideTheFrame) {
    const int last_inside = kFrameRightColumn - 1;
    std::string accented;
    for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";
    for (const std::string& name : {std::string(250, 'n'), accented}) {
        SetUp();
        show_transfer_start(progress_, name.c_str(), 10);
        EXPECT_NE(console_cell(last_inside, kHomeRow + 2).length, 0);
        EXPECT_EQ(console_cell(kFrameRightColumn, kHomeRow + 2).length, 0);
        const std::string shown = console_text(kHomeColumn + 16, kHomeRow + 2, last_inside - kHomeColumn - 15);
        EXPECT_EQ(name.compare(0, shown.size(), shown), 0);
        show_stored_name(progress_, name.c_str());
        EXPECT_EQ(console_cell(kFrameRightColumn, kHomeRow + 2).length, 0);
    }
}

// Wide characters are two cells each: the one that would take the frame's
// column is left out whole.
TEST_F(TransferDisplayTest, AWideCharacterIsNeverCutByTheFrame) {
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "\xe5\x86\x99";
    show_transfer_start(progress_, wide.c_str(), 10);
    const int first = kHomeColumn + 16;  // after "File: Downloads" and its separator
    EXPECT_EQ(console_text(first, kHomeRow + 2, 1), "\xe5\x86\x99");
    EXPECT_TRUE(console_cell(kFrameRightColumn - 2, kHomeRow + 2).continuation);
    EXPECT_EQ(console_text(kFrameRightColumn - 1, kHomeRow + 2, 1), " ");
    EXPECT_FALSE(console_cell(kFrameRightColumn, kHomeRow + 2).continuation);
}

TEST_F(TransferDisplayTest, TheStoredNameReplacesTheFileLine) {
    show_transfer_start(progress_, "x.bin", 10);
    show_stored_name(progress_, "x (1).bin");
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 2, 26), file_label() + "x (1).bin ");
}

// Seen on screen: a file line keeping the end of a longer name.
TEST_F(TransferDisplayTest, AShorterStoredNameLeavesNothingOfTheLongerOne) {
    show_transfer_start(progress_, "a rather long file name.bin", 10);
    show_stored_name(progress_, "b.bin");
    const std::string line = file_label() + "b.bin";
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 2, kFrameRightColumn - kHomeColumn),
              line + std::string(kFrameRightColumn - kHomeColumn - line.size(), ' '));
}

// A transfer whose device sends nothing for 5 s says so on its speed row, and
// shows its speed again once bytes come, whether or not they make a whole
// counted piece yet.
TEST_F(TransferDisplayTest, ASilentTransferWaitsForItsDeviceAndComesBack) {
    show_transfer_start(progress_, "clip.mp4", 1000000);
    const std::uint64_t start = progress_.start_ms;
    update_transfer_display_at(progress_, 300000, start + 100);
    note_transfer_bytes_at(progress_, start + 100);
    const int speed_row = kHomeRow + 1;
    const std::string speed = console_text(kHomeColumn, speed_row, 29);
    ASSERT_EQ(speed.rfind("transfer speed: ", 0), 0u) << speed;

    const struct {
        std::uint64_t at_ms;
        bool stalled;
        const char* speed_row;
    } steps[] = {
        {5099, false, speed.c_str()},
        {5100, true, "waiting for the device: nothing received for 5 s"},
        {7300, true, "waiting for the device: nothing received for 7 s"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(transfer_stalled(progress_, start + step.at_ms), step.stalled) << step.at_ms;
        watch_transfers_at(start + step.at_ms);
        const std::string row = console_text(kHomeColumn, speed_row, kFrameRightColumn - kHomeColumn);
        EXPECT_EQ(row.rfind(step.speed_row, 0), 0u) << step.at_ms << ": " << row;
    }
    EXPECT_EQ(percentage_text(), "  30 % ");  // the bar stays as it was

    // A few bytes, not yet a piece: the wait is over.
    note_transfer_bytes_at(progress_, start + 8000);
    watch_transfers_at(start + 8100);
    EXPECT_EQ(console_text(kHomeColumn, speed_row, 10), "          ");
    // The speed is the run's: the wait counts as time the device took.
    update_transfer_display_at(progress_, 200000, start + 9000);
    EXPECT_EQ(console_text(kHomeColumn, speed_row, 29), "transfer speed: 55.56 KB/s   ");
    update_transfer_display_at(progress_, 200000, start + 9100);
    EXPECT_EQ(percentage_text(), "  70 % ");
}

// Rows given to a transfer while it waits show the wait; a finished or failed
// transfer never waits.
TEST_F(TransferDisplayTest, OnlyACountingTransferWaits) {
    EXPECT_FALSE(transfer_stalled(progress_, progress_.start_ms + 60000));  // not counting yet
    show_transfer_start(progress_, "f", 100);
    EXPECT_TRUE(transfer_stalled(progress_, progress_.start_ms + kStallMs));
    finish_transfer_display(progress_);
    EXPECT_FALSE(transfer_stalled(progress_, progress_.start_ms + kStallMs));
}

// The rows of a transfer that broke off never say where the file is stored.
TEST_F(TransferDisplayTest, AFailedTransferNamesNoStoredFile) {
    const struct {
        TransferFailure reason;
        const char* file_line;
        const char* speed_row;
    } rows[] = {
        {TransferFailure::kConnectionLost, "not stored: clip12a.mp4", "transfer failed: connection lost or too slow"},
        {TransferFailure::kPaused, "not stored yet: clip12a.mp4", "paused: connection lost or too slow, it can resume"},
        {TransferFailure::kLengthBroken, "not stored: clip12a.mp4", "transfer refused: not the length announced"},
    };
    for (const auto& row : rows) {
        SetUp();
        show_transfer_start(progress_, "clip12a.mp4", 100);
        update_transfer_display_at(progress_, 50, progress_.start_ms + 10);
        fail_transfer_display(progress_, row.reason, 0);
        const std::string file_line = console_text(kHomeColumn, kHomeRow + 2, kFrameRightColumn - kHomeColumn);
        EXPECT_EQ(file_line.rfind(row.file_line, 0), 0u) << file_line;
        EXPECT_EQ(file_line.find("Downloads"), std::string::npos) << file_line;
        EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 1, static_cast<int>(std::strlen(row.speed_row))), row.speed_row);
        end_transfer_display(progress_);
    }
}

}  // namespace
}  // namespace bw
