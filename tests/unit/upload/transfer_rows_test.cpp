// Transfers side by side in the activity area: each on rows of its own, the
// ones that do not fit counted on the last row and drawn once rows free up,
// and a failure told on the failed transfer's rows.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/activity.h"
#include "console/activity_board.h"
#include "console_text.h"
#include "platform/errors.h"
#include "upload/transfer_display.h"

namespace bw {
namespace {

constexpr std::int16_t kX = 21;
constexpr std::int16_t kY = 10;
constexpr std::uint16_t kBarCell = 0x8476;

std::string area_row(int row) { return console_text(kX, kY + row, kFrameRightColumn - kX); }

std::string file_line(const std::string& name) {
    const std::string text = file_label() + name;
    return text + std::string(static_cast<std::size_t>(kFrameRightColumn - kX) - text.size(), ' ');
}

std::string rows_text(int first, int count) {
    std::string text;
    for (int row = first; row < first + count; ++row) text += area_row(row) + "|";
    return text;
}

class TransferRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();
        activity_board_start(ConsolePosition{kX, kY});
    }
    void TearDown() override {
        for (UploadProgress& progress : transfers_) end_transfer_display(progress);
    }
    // Starts transfer i as receive_upload does, 1000 bytes to come.
    void begin(std::size_t i, const std::string& name) {
        start_transfer_display(transfers_[i]);
        show_transfer_start(transfers_[i], name.c_str(), 1000);
    }
    void count(std::size_t i, std::uint64_t bytes) {
        update_transfer_display_at(transfers_[i], bytes, transfers_[i].start_ms + 10);
    }
    static int bar_cells(int row) { return cells_with_attribute(kX + 1, kY + row, kBarCell); }

    std::array<UploadProgress, 4> transfers_{};
};

// Alone, a transfer has the whole area: whatever stood there is gone, and its
// bar starts at home.
TEST_F(TransferRowsTest, OneTransferAloneClearsTheAreaAndStartsAtHome) {
    for (int row = 0; row < kActivityRows; ++row) {
        write_text_at(ConsolePosition{kX, static_cast<std::int16_t>(kY + row)}, std::string(97, 'x').c_str());
    }
    begin(0, "a.bin");
    EXPECT_EQ(console_cell(kX, kY).attribute, kBarLeftEdge);
    EXPECT_EQ(console_text(kX + 1, kY, 52), std::string(52, ' '));
    EXPECT_EQ(console_text(kX + 53, kY, 6), "   0 %");
    EXPECT_EQ(area_row(2), file_line("a.bin"));
    for (int row = kTransferRows; row < kActivityRows; ++row) {
        EXPECT_EQ(area_row(row), std::string(kFrameRightColumn - kX, ' ')) << row;
    }
}

TEST_F(TransferRowsTest, TwoTransfersEachDrawOnTheirOwnRows) {
    begin(0, "first.bin");
    begin(1, "second.bin");
    EXPECT_EQ(area_row(2), file_line("first.bin"));
    EXPECT_EQ(area_row(kTransferRows + 2), file_line("second.bin"));

    const std::string second_rows = rows_text(kTransferRows, kTransferRows);
    count(0, 500);
    finish_transfer_display(transfers_[0]);
    EXPECT_EQ(bar_cells(0), 24);
    EXPECT_EQ(console_text(kX + 53, kY, 7), " 100 % ");
    EXPECT_EQ(rows_text(kTransferRows, kTransferRows), second_rows) << "the first wrote on the second's rows";

    const std::string first_rows = rows_text(0, kTransferRows);
    count(1, 300);
    EXPECT_EQ(bar_cells(kTransferRows), 14);
    EXPECT_EQ(console_text(kX + 53, kY + kTransferRows, 7), "  30 % ");
    EXPECT_EQ(rows_text(0, kTransferRows), first_rows) << "the second wrote on the first's rows";
}

// Four at once: two drawn, two counted on the last row; a waiting one draws
// its bar where it stands once rows are its own.
TEST_F(TransferRowsTest, MoreThanFitWaitAndAreCounted) {
    begin(0, "a.bin");
    begin(1, "b.bin");
    const std::string drawn = rows_text(0, kActivityRows - 1);
    begin(2, "c.bin");
    begin(3, "d.bin");
    EXPECT_EQ(area_row(kMoreArrivingRow).substr(0, 22), "2 more files arriving ");
    EXPECT_EQ(rows_text(0, kActivityRows - 1), drawn) << "a waiting transfer drew";
    count(2, 400);  // counted, not drawn
    EXPECT_EQ(rows_text(0, kActivityRows - 1), drawn) << "a waiting transfer drew";

    finish_transfer_display(transfers_[0]);
    end_transfer_display(transfers_[0]);
    EXPECT_EQ(area_row(kMoreArrivingRow).substr(0, 21), "1 more file arriving ");
    count(2, 200);  // the third takes the first's rows with its bar at 60 %
    EXPECT_EQ(console_cell(kX, kY).attribute, kBarLeftEdge);
    EXPECT_EQ(bar_cells(0), 29);
    EXPECT_EQ(console_text(kX + 53, kY, 7), "  60 % ");
    EXPECT_EQ(area_row(2), file_line("c.bin"));
    EXPECT_EQ(console_text(kX, kY + 1, 16), "transfer speed: ");

    end_transfer_display(transfers_[3]);  // the fourth breaks off while waiting
    EXPECT_EQ(area_row(kMoreArrivingRow), std::string(kFrameRightColumn - kX, ' '));
    EXPECT_EQ(area_row(kTransferRows + 2), file_line("b.bin"));
}

// A finished transfer's rows stay as they were until the next one takes them.
TEST_F(TransferRowsTest, AFinishedTransfersRowsGoToTheNext) {
    begin(0, "done.bin");
    begin(1, "running.bin");
    count(0, 1000);
    finish_transfer_display(transfers_[0]);
    end_transfer_display(transfers_[0]);
    EXPECT_EQ(area_row(2), file_line("done.bin"));
    EXPECT_EQ(console_text(kX + 53, kY, 7), " 100 % ");

    const std::string running = rows_text(kTransferRows, kTransferRows);
    transfers_[0] = UploadProgress{};
    begin(0, "next.bin");
    EXPECT_EQ(area_row(2), file_line("next.bin"));
    EXPECT_EQ(bar_cells(0), 0);
    EXPECT_EQ(console_text(kX + 53, kY, 7), "   0 % ");
    EXPECT_EQ(rows_text(kTransferRows, kTransferRows), running);
}

TEST_F(TransferRowsTest, AFailedTransferSaysWhyOnItsRows) {
    struct Row {
        TransferFailure reason;
        int error;
        const char* shown;
    } rows[] = {
        {TransferFailure::kConnectionLost, 0, "transfer failed: connection lost or too slow"},
        {TransferFailure::kWriteFailed, kErrorDiskFull, "transfer failed: the disk is full (error: 112)"},
        {TransferFailure::kWriteFailed, kErrorIoDevice, "transfer failed: the file could not be written (error: 1117)"},
        {TransferFailure::kMalformed, 0, "transfer failed: malformed upload (no closing delimiter)"},
        {TransferFailure::kStoreFailed, kErrorAccessDenied, "transfer failed: the file could not be stored (error: 5)"},
    };
    for (const Row& row : rows) {
        SetUp();
        begin(0, "a rather long name of a file.bin");
        count(0, 450);
        fail_transfer_display(transfers_[0], row.reason, row.error);
        end_transfer_display(transfers_[0]);
        const std::string shown(row.shown);
        EXPECT_EQ(area_row(1), shown + std::string(kFrameRightColumn - kX - shown.size(), ' '));
        EXPECT_LE(shown.size(), static_cast<std::size_t>(kActivityColumns));
        EXPECT_EQ(console_text(kX + 53, kY, 8), " failed ");
        EXPECT_EQ(bar_cells(0), 22) << "the bar stays as far as it came";
        transfers_[0] = UploadProgress{};
    }
}

// Alone, message 21 stands where it always has, below the bar; with the row
// below held by another transfer, it goes on the transfer's own speed row.
TEST_F(TransferRowsTest, AFileThatCannotBeCreatedIsToldBelowOrOnItsOwnRows) {
    start_transfer_display(transfers_[0]);
    fail_transfer_display(transfers_[0], TransferFailure::kNotCreated, 5);
    end_transfer_display(transfers_[0]);
    const std::string message = "Cannot create the file: disk is full or unsufficients permission (5)";
    EXPECT_EQ(console_text(kX + 1, kY + 3, static_cast<int>(message.size()) + 1), message + " ");
    EXPECT_EQ(console_cell(kX, kY).attribute, kBarLeftEdge);

    SetUp();
    begin(0, "a.bin");
    start_transfer_display(transfers_[1]);
    begin(2, "c.bin");  // waits
    fail_transfer_display(transfers_[1], TransferFailure::kNotCreated, 5);
    EXPECT_EQ(console_text(kX, kY + kTransferRows + 1, static_cast<int>(message.size())), message);
    EXPECT_EQ(area_row(2), file_line("a.bin"));
}

// Several connections draw at once: no transfer's rows ever show anything
// but its own bar and name, checked by each thread under the console lock
// after every update, while other threads print messages.
TEST_F(TransferRowsTest, ThreadsDrawingAtOnceKeepToTheirOwnRows) {
    constexpr int kTransferThreads = 4;
    constexpr int kRounds = 3;
    std::atomic<int> faults{0};
    std::atomic<bool> transfers_done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kTransferThreads; ++t) {
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < kRounds; ++round) {
                UploadProgress progress;
                const std::string name = "thread" + std::to_string(t) + "-round" + std::to_string(round) + ".bin";
                start_transfer_display(progress);
                show_transfer_start(progress, name.c_str(), 100000);
                for (int piece = 0; piece < 100; ++piece) {
                    update_transfer_display_at(progress, 1000, progress.start_ms + 10u * static_cast<unsigned>(piece));
                    const ConsoleLockGuard lock;
                    if (progress.rows.slot < 0) continue;
                    const int row = progress.rows.bar.row - kY;
                    const bool own = area_row(row + 2) == file_line(name) &&
                                     console_cell(kX, kY + row).attribute == kBarLeftEdge &&
                                     bar_cells(row) == progress.drawn_percentage / 2 &&
                                     console_text(kX + 1 + progress.drawn_percentage / 2, kY + row, 1) == " ";
                    if (!own) ++faults;
                }
                finish_transfer_display(progress);
                end_transfer_display(progress);
            }
        });
    }
    std::thread messages([&transfers_done] {
        for (int i = 0; i < 2000 && !transfers_done; ++i) {
            show_activity_message(kMsgIncomingConnection);
            show_activity_text("Cannot accept connection: 10054");
        }
    });
    for (std::thread& thread : threads) thread.join();
    transfers_done = true;
    messages.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(area_row(kMoreArrivingRow).find("arriving"), std::string::npos) << "none is left waiting";
}

}  // namespace
}  // namespace bw
