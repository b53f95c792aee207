// The screen laid out for each terminal size: the whole grid, the blocks
// rearranged, or the line that asks for a larger window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/common/console_grid.h"
#include "platform/common/screen_layout.h"

namespace bw {
namespace {

// The blocks as start-up leaves them with one address: a version 2 code with
// its whole quiet zone, the activity area at (21, 20).
ScreenBlocks one_address_blocks() {
    ScreenBlocks blocks;
    blocks.title = ScreenRect{2, 2, 28, 1};
    blocks.address_line = ScreenRect{2, 10, 49, 1};
    blocks.url = ScreenRect{7, 12, 23, 1};
    blocks.secure = ScreenRect{57, 6, 24, 8};
    blocks.qr = ScreenRect{86, 1, 33, 17};
    blocks.qr_quiet = 4;
    blocks.stop = ScreenRect{2, 4, 43, 1};
    blocks.activity = ScreenRect{21, 20, 97, 7};
    return blocks;
}

bool same(const ScreenRect& a, const ScreenRect& b) {
    return a.column == b.column && a.row == b.row && a.columns == b.columns && a.rows == b.rows;
}

std::string shown(const ScreenRect& r) {
    return std::to_string(r.column) + "," + std::to_string(r.row) + " " + std::to_string(r.columns) + "x" +
           std::to_string(r.rows);
}

const LayoutPiece* piece_from(const ScreenLayout& layout, const ScreenRect& within) {
    for (int i = 0; i < layout.piece_count; ++i) {
        const ScreenRect& from = layout.pieces[static_cast<std::size_t>(i)].from;
        if (from.column >= within.column && from.row >= within.row &&
            from.column + from.columns <= within.column + within.columns &&
            from.row + from.rows <= within.row + within.rows) {
            return &layout.pieces[static_cast<std::size_t>(i)];
        }
    }
    return nullptr;
}

TEST(ScreenLayout, ChosenForEachSize) {
    struct Row {
        int columns;
        int rows;
        LayoutKind kind;
        int qr_column;  // where the code's top left goes, -1: not shown
        int quiet;
        ScreenRect frame;
        int record_rows;  // with a grid that keeps four rows of record
    };
    const Row rows[] = {
        {120, 30, LayoutKind::kWhole, -1, 4, {}, 0},
        {200, 60, LayoutKind::kWhole, -1, 4, {}, 0},
        {80, 24, LayoutKind::kCompact, 51, 2, {0, 15, 80, 9}, 0},
        {80, 25, LayoutKind::kCompact, 51, 2, {0, 15, 80, 10}, 1},
        {80, 26, LayoutKind::kCompact, 47, 4, {0, 17, 80, 9}, 0},
        {100, 30, LayoutKind::kCompact, 67, 4, {0, 17, 100, 13}, 4},
        {119, 30, LayoutKind::kCompact, 86, 4, {0, 17, 119, 13}, 4},
        {120, 29, LayoutKind::kCompact, 87, 4, {0, 17, 120, 12}, 3},
        {100, 60, LayoutKind::kCompact, 67, 4, {0, 17, 100, 13}, 4},
        // The code and the texts beside it, no room for the activity area.
        {60, 20, LayoutKind::kCompact, 31, 2, {}, 0},
        {80, 19, LayoutKind::kCompact, 51, 2, {}, 0},
        {55, 15, LayoutKind::kCompact, 26, 2, {}, 0},
        {54, 24, LayoutKind::kTooSmall, -1, 4, {}, 0},
        {80, 14, LayoutKind::kTooSmall, -1, 4, {}, 0},
        {20, 5, LayoutKind::kTooSmall, -1, 4, {}, 0},
    };
    ScreenBlocks with_record = one_address_blocks();
    with_record.record = ScreenRect{2, 21, 18, 4};
    for (const Row& row : rows) {
        const std::string size = std::to_string(row.columns) + "x" + std::to_string(row.rows);
        const ScreenLayout layout = layout_screen(row.columns, row.rows, with_record, true);
        EXPECT_EQ(layout.kind, row.kind) << size;
        EXPECT_TRUE(same(layout.frame, row.frame)) << size << " frame " << shown(layout.frame);
        EXPECT_EQ(layout.record.rows, row.record_rows) << size;
        if (row.qr_column >= 0) {
            const LayoutPiece* qr = piece_from(layout, with_record.qr);
            ASSERT_NE(qr, nullptr) << size;
            EXPECT_EQ(qr->column, row.qr_column) << size;
            EXPECT_EQ(qr->row, 0) << size;
            EXPECT_EQ(layout.qr_quiet, row.quiet) << size;
            // Every module row of the symbol and the whole quiet zone kept.
            EXPECT_EQ(qr->from.columns, 25 + 2 * row.quiet) << size;
            EXPECT_EQ(qr->from.rows, (qr->from.columns + 1) / 2) << size;
            EXPECT_NE(piece_from(layout, with_record.url), nullptr) << size << ": the address to open";
            EXPECT_NE(piece_from(layout, with_record.secure), nullptr) << size << ": the fingerprint";
        }
        if (row.frame.rows > 0) {
            EXPECT_TRUE(same(layout.activity, ScreenRect{1, row.frame.row + 1, row.columns - 2, 7})) << size;
        }
    }
    // How to stop: beside the code where the texts leave room, else below it.
    const ScreenLayout wide = layout_screen(80, 24, with_record, true);
    const LayoutPiece* stop = piece_from(wide, with_record.stop);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->row, 14);
    const ScreenLayout narrow = layout_screen(60, 20, with_record, true);
    stop = piece_from(narrow, with_record.stop);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->row, 16);
    const ScreenLayout small = layout_screen(54, 24, with_record, true);
    EXPECT_STREQ(small.too_small.data(), "Make this window at least 55x15 to show the QR code");
    EXPECT_STREQ(layout_screen(20, 5, with_record, true).too_small.data(), "At least 55x15");
    // Before start-up has said where the blocks are, the grid shows as it is.
    EXPECT_EQ(layout_screen(80, 24, with_record, false).kind, LayoutKind::kWhole);
}

// For every size down to the least: nothing past the terminal's edges,
// nothing drawn over anything else, and the activity area whole wherever it
// shows with its seven rows.
TEST(ScreenLayout, PiecesStayInsideAndApart) {
    const ScreenBlocks blocks = one_address_blocks();
    for (int columns = kLeastColumns; columns <= 130; ++columns) {
        for (int rows = kLeastRows; rows <= 34; ++rows) {
            const ScreenLayout layout = layout_screen(columns, rows, blocks, true);
            if (layout.kind == LayoutKind::kWhole) continue;
            const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
            ASSERT_EQ(layout.kind, LayoutKind::kCompact) << size;
            std::string used(static_cast<std::size_t>(columns * rows), '.');
            const auto claim = [&](const ScreenRect& r, bool border_only) {
                for (int y = r.row; y < r.row + r.rows; ++y) {
                    for (int x = r.column; x < r.column + r.columns; ++x) {
                        ASSERT_TRUE(x >= 0 && y >= 0 && x < columns && y < rows) << size << " " << shown(r);
                        const bool border = y == r.row || y == r.row + r.rows - 1 || x == r.column ||
                                            x == r.column + r.columns - 1;
                        if (border_only && !border) continue;
                        char& cell = used[static_cast<std::size_t>(y * columns + x)];
                        ASSERT_EQ(cell, '.') << size << " twice at " << x << "," << y;
                        cell = '#';
                    }
                }
            };
            claim(layout.frame, true);
            for (int i = 0; i < layout.piece_count; ++i) {
                const LayoutPiece& piece = layout.pieces[static_cast<std::size_t>(i)];
                claim(ScreenRect{piece.column, piece.row, piece.from.columns, piece.from.rows}, false);
            }
            ASSERT_NE(piece_from(layout, blocks.qr), nullptr) << size;
            if (rows >= 24 && columns >= 63) {
                EXPECT_EQ(layout.activity.rows, 7) << size;
            }
        }
    }
}

ConsoleCell cell_text(const ConsoleGrid& grid, const ScreenLayout& layout, int column, int row) {
    return layout_cell(grid, layout, column, row);
}

TEST(ScreenLayout, CellsShowTheFrameAndNeverHalfAWideCharacter) {
    ConsoleGrid grid;
    // The activity area's row 0 with a wide character across the last column
    // an 80-column terminal shows of it (grid columns 21 to 98).
    grid.row = 20;
    grid.column = 97;
    const char text[] = "a\xe5\x86\x99" "b";
    grid_write(grid, text, std::strlen(text));
    const ScreenLayout layout = layout_screen(80, 24, one_address_blocks(), true);
    ASSERT_EQ(layout.kind, LayoutKind::kCompact);
    EXPECT_EQ(std::string(cell_text(grid, layout, 77, 16).text.data()), "a");
    EXPECT_EQ(cell_text(grid, layout, 78, 16).length, 0);         // the first half, cut: blank
    EXPECT_EQ(cell_text(grid, layout, 79, 16).attribute, 0x1007);  // the frame's right edge
    EXPECT_EQ(cell_text(grid, layout, 0, 15).attribute, 0x0C07);
    EXPECT_EQ(cell_text(grid, layout, 79, 15).attribute, 0x1407);
    EXPECT_EQ(cell_text(grid, layout, 0, 23).attribute, 0x0407);  // the bottom line, a corner under the edge
    EXPECT_EQ(cell_text(grid, layout, 0, 22).attribute, 0x0807);

    const ScreenLayout tiny = layout_screen(40, 10, one_address_blocks(), true);
    EXPECT_EQ(cell_text(grid, tiny, 0, 0).text[0], 'A');
    EXPECT_EQ(cell_text(grid, tiny, 0, 1).length, 0);
}

}  // namespace
}  // namespace bw
