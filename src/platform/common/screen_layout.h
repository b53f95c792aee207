#pragma once
// Which blocks of the grid a terminal of a given size shows, and where. The
// grid is always the whole screen; a terminal at least as large shows it as
// it is, a smaller one the QR code, the address to open and the fingerprint
// first, then the activity area in a frame of its own, and one too small for
// the QR code a line saying how large to make it.

#include <array>

#include "platform/common/console_grid.h"

namespace bw {

enum class LayoutKind {
    kWhole,     // the grid as it is (cut at the terminal's edges only before the blocks are known)
    kCompact,   // the blocks rearranged to fit
    kTooSmall,  // the one line of too_small
};

// The cells of from on the grid, shown with their top left at (column, row).
struct LayoutPiece {
    ScreenRect from;
    int column = 0;
    int row = 0;
};

inline constexpr int kLayoutPieces = 10;

struct ScreenLayout {
    LayoutKind kind = LayoutKind::kWhole;
    std::array<LayoutPiece, kLayoutPieces> pieces{};
    int piece_count = 0;
    // The box around the activity area on the terminal, its lines included;
    // rows 0 when there is no room for the activity area.
    ScreenRect frame;
    // Where the activity area shows (its first rows, up to all seven).
    ScreenRect activity;
    // The rows inside the frame, below the activity area, given to the record
    // of arrivals (the first rows of ScreenBlocks::record); rows 0 when the
    // terminal has no room for them or the grid holds no record.
    ScreenRect record;
    int qr_quiet = 0;
    std::array<char, 64> too_small{};
};

// The smallest terminal that shows the QR code.
inline constexpr int kLeastColumns = 55;
inline constexpr int kLeastRows = 15;

// blocks_known: whether the program has said where its blocks are.
ScreenLayout layout_screen(int columns, int rows, const ScreenBlocks& blocks, bool blocks_known);

// What the terminal cell (column, row) shows under the layout: a grid cell, a
// piece of the activity frame (a blank cell with grid lines), a character of
// the too-small line, or a blank. A wide character cut by a piece's edge
// shows as a blank.
ConsoleCell layout_cell(const ConsoleGrid& grid, const ScreenLayout& layout, int column, int row);

}  // namespace bw
