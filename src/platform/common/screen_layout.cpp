#include "platform/common/screen_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bw {

namespace {

constexpr int kFullQuiet = 4;
constexpr int kNarrowQuiet = 2;
// The activity area's bar, its percentage and speed need this many columns.
constexpr int kActivityLeastColumns = 61;
// Below the first transfer's three rows an activity area says too little.
constexpr int kActivityLeastRows = 3;
constexpr int kFrameLines = 2;


bool contains(const ScreenRect& rect, int column, int row) {
    return rect.rows > 0 && column >= rect.column && column < rect.column + rect.columns && row >= rect.row &&
           row < rect.row + rect.rows;
}

void add_piece(ScreenLayout& layout, const ScreenRect& from, int column, int row) {
    if (from.rows <= 0 || from.columns <= 0 || layout.piece_count == kLayoutPieces) return;
    layout.pieces[static_cast<std::size_t>(layout.piece_count++)] = LayoutPiece{from, column, row};
}

// The QR block with q modules of quiet zone instead of the grid's: the
// symbol's rows, two a cell, start on a cell's upper half either way.
ScreenRect cropped_qr(const ScreenBlocks& blocks, int quiet) {
    const int crop = blocks.qr_quiet > quiet ? blocks.qr_quiet - quiet : 0;
    ScreenRect rect = blocks.qr;
    rect.column += crop;
    rect.columns -= 2 * crop;
    rect.row += crop / 2;
    rect.rows = (rect.columns + 1) / 2;
    return rect;
}

void too_small(ScreenLayout& layout, int columns) {
    layout.kind = LayoutKind::kTooSmall;
    char line[64] = {};
    std::snprintf(line, sizeof line, "Make this window at least %dx%d to show the QR code", kLeastColumns, kLeastRows);
    if (static_cast<int>(std::strlen(line)) > columns) {
        std::snprintf(line, sizeof line, "At least %dx%d", kLeastColumns, kLeastRows);
    }
    if (static_cast<int>(std::strlen(line)) > columns) line[columns > 0 ? columns : 0] = '\0';
    std::memcpy(layout.too_small.data(), line, sizeof line);
}

// The texts left of the QR code, in the rows beside it: the title, the
// address to open, the HTTPS address with the fingerprint, how to stop. What
// is too wide is left out, then what matters least until the rest fits.
// Returns whether the stop line found its place.
bool place_texts(ScreenLayout& layout, const ScreenBlocks& blocks, int width, int band) {
    struct Line {
        ScreenRect from;
        int gap_before;
        int indent;
    };
    enum { kTitle, kAddressLine, kUrl, kSecure, kStop, kLines };
    Line lines[kLines] = {
        {blocks.title, 0, 0}, {blocks.address_line, 1, 0}, {blocks.url, 0, 2}, {blocks.secure, 1, 0},
        {blocks.stop, 1, 0},
    };
    for (Line& line : lines) {
        if (line.from.columns > width) line.from.rows = 0;
    }
    if (lines[kAddressLine].from.rows == 0) {
        lines[kUrl].gap_before = 1;
        lines[kUrl].indent = 0;
    }
    if (lines[kUrl].from.columns + lines[kUrl].indent > width) lines[kUrl].indent = 0;
    const auto needed = [&lines] {
        int total = 0;
        bool first = true;
        for (const Line& line : lines) {
            if (line.from.rows == 0) continue;
            total += line.from.rows + (first ? 0 : line.gap_before);
            first = false;
        }
        return total;
    };
    const int drop_order[] = {kAddressLine, kTitle, kStop};
    for (const int which : drop_order) {
        if (needed() <= band) break;
        lines[which].from.rows = 0;
        if (which == kAddressLine) lines[kUrl].indent = 0;
    }
    int row = 0;
    bool first = true;
    bool stop_placed = false;
    for (int which = 0; which < kLines; ++which) {
        const Line& line = lines[which];
        if (line.from.rows == 0) continue;
        if (!first) row += line.gap_before;
        first = false;
        if (row + line.from.rows > band) break;
        add_piece(layout, line.from, 1 + line.indent, row);
        row += line.from.rows;
        stop_placed = stop_placed || which == kStop;
    }
    return stop_placed;
}

ConsoleCell blank_cell(std::uint16_t attribute) {
    ConsoleCell cell;
    cell.attribute = attribute;
    return cell;
}

}  // namespace

ScreenLayout layout_screen(int columns, int rows, const ScreenBlocks& blocks, bool blocks_known) {
    ScreenLayout layout;
    layout.qr_quiet = blocks.qr_quiet;
    if ((columns >= kConsoleColumns && rows >= kConsoleRows) || !blocks_known) return layout;
    // The grid is all there is to show, however large the terminal is one way.
    columns = std::min(columns, kConsoleColumns);
    rows = std::min(rows, kConsoleRows);
    if (columns < kLeastColumns || rows < kLeastRows || blocks.qr.rows == 0) {
        too_small(layout, columns);
        return layout;
    }
    layout.kind = LayoutKind::kCompact;

    // The whole quiet zone where the whole activity area fits below the code
    // and the texts beside it; the narrower one, which cameras still read,
    // where that makes room.
    const ScreenRect full = cropped_qr(blocks, kFullQuiet);
    const bool room_for_full = rows >= full.rows + kFrameLines + blocks.activity.rows &&
                               columns >= full.columns + 2 + blocks.secure.columns;
    layout.qr_quiet = room_for_full ? std::min(blocks.qr_quiet, kFullQuiet) : std::min(blocks.qr_quiet, kNarrowQuiet);
    const ScreenRect qr = room_for_full ? full : cropped_qr(blocks, kNarrowQuiet);
    const int qr_column = columns - qr.columns;
    add_piece(layout, qr, qr_column, 0);
    // One blank column left of the code and one at the terminal's left edge.
    const bool stop_placed = place_texts(layout, blocks, qr_column - 2, qr.rows);

    const int top = qr.rows;
    const int inside_rows = rows - top - kFrameLines;
    if (inside_rows < kActivityLeastRows || columns - kFrameLines < kActivityLeastColumns) {
        // No activity area: how to stop goes below the code, where it fits.
        if (!stop_placed && rows > top + 1 && blocks.stop.columns <= columns - 2) {
            add_piece(layout, blocks.stop, 1, top + 1);
        }
        return layout;
    }
    const int activity_rows = std::min(inside_rows, blocks.activity.rows);
    const int record_rows =
        activity_rows == blocks.activity.rows ? std::min(inside_rows - activity_rows, blocks.record.rows) : 0;
    const int inner_columns = columns - kFrameLines;
    layout.frame = ScreenRect{0, top, columns, activity_rows + record_rows + kFrameLines};
    layout.activity = ScreenRect{1, top + 1, inner_columns, activity_rows};
    add_piece(layout,
              ScreenRect{blocks.activity.column, blocks.activity.row, std::min(inner_columns, blocks.activity.columns),
                         activity_rows},
              1, top + 1);
    if (record_rows > 0) {
        layout.record = ScreenRect{1, top + 1 + activity_rows, inner_columns, record_rows};
        add_piece(layout,
                  ScreenRect{blocks.record.column, blocks.record.row, std::min(inner_columns, blocks.record.columns),
                             record_rows},
                  1, layout.record.row);
    }
    return layout;
}

ConsoleCell layout_cell(const ConsoleGrid& grid, const ScreenLayout& layout, int column, int row) {
    if (layout.kind == LayoutKind::kWhole) return grid_cell(grid, column, row);
    if (layout.kind == LayoutKind::kTooSmall) {
        const int length = static_cast<int>(std::strlen(layout.too_small.data()));
        if (row != 0 || column < 0 || column >= length) return blank_cell(0);
        ConsoleCell cell = blank_cell(kPlainTextAttribute);
        cell.text[0] = layout.too_small[static_cast<std::size_t>(column)];
        cell.length = 1;
        return cell;
    }
    const ScreenRect& frame = layout.frame;
    if (contains(frame, column, row)) {
        const int last_column = frame.column + frame.columns - 1;
        const int last_row = frame.row + frame.rows - 1;
        if (row == frame.row) {
            return blank_cell(column == frame.column ? kFrameTopLeftCell : column == last_column ? kFrameTopRightCell : kFrameTopCell);
        }
        // The bottom line is the top edge of its row, as on the grid: the
        // side edges above it make its ends corners.
        if (row == last_row) return blank_cell(kFrameTopCell);
        if (column == frame.column) return blank_cell(kFrameLeftCell);
        if (column == last_column) return blank_cell(kFrameRightCell);
    }
    for (int i = 0; i < layout.piece_count; ++i) {
        const LayoutPiece& piece = layout.pieces[static_cast<std::size_t>(i)];
        const ScreenRect shown{piece.column, piece.row, piece.from.columns, piece.from.rows};
        if (!contains(shown, column, row)) continue;
        const int from_column = piece.from.column + column - piece.column;
        const int from_row = piece.from.row + row - piece.row;
        const ConsoleCell cell = grid_cell(grid, from_column, from_row);
        // Half of a wide character is never shown.
        if (cell.continuation && column == piece.column) return blank_cell(cell.attribute & 0x00FF);
        const bool wide = grid_cell(grid, from_column + 1, from_row).continuation;
        if (wide && column == shown.column + shown.columns - 1) return blank_cell(cell.attribute & 0x00FF);
        return cell;
    }
    return blank_cell(0);
}

}  // namespace bw
