/*
 * Scores a drawn QR symbol without changing it, so that the caller can compare masks by their
 * totals. Each row and column is first cut into runs of one colour, and both the long-run rule and
 * the search for finder-like patterns work on those runs. The block and balance rules read the
 * modules directly. The parts share no state and are simply added up, so their order does not
 * matter.
 */
#include "console/qr_penalty.h"

#include <array>
#include <cstdlib>

namespace bw {

namespace {

constexpr int kRunPenalty = 3;
constexpr int kBlockPenalty = 3;
constexpr int kFinderLikePenalty = 40;
constexpr int kBalancePenalty = 10;

// One row or column as runs of one colour, left to right (top to bottom).
struct Runs {
    std::array<int, kQrMaxSize> length{};
    std::array<bool, kQrMaxSize> dark{};
    int count = 0;
};

// For a column, line is x; for a row, it is y. Neighbouring runs differ in colour and their
// lengths add up to code.size, so there are at most kQrMaxSize of them and the arrays cannot
// overflow.
Runs runs_of_line(const QrCode& code, int line, bool is_column) {
    Runs runs;
    for (int i = 0; i < code.size; ++i) {
        const bool dark = is_column ? qr_module(code, line, i) != 0 : qr_module(code, i, line) != 0;
        if (runs.count > 0 && runs.dark[static_cast<std::size_t>(runs.count - 1)] == dark) {
            ++runs.length[static_cast<std::size_t>(runs.count - 1)];
        } else {
            runs.dark[static_cast<std::size_t>(runs.count)] = dark;
            runs.length[static_cast<std::size_t>(runs.count)] = 1;
            ++runs.count;
        }
    }
    return runs;
}

// Light beyond the symbol's edge is longer than any pattern needs, and so is
// a light run that reaches the edge.
int light_length(const Runs& runs, int index) {
    // The result is 228. A pattern is 7n modules wide, so n is at most 8 in a line of 57 and the
    // longest light stretch asked for is 32.
    if (index <= 0 || index >= runs.count - 1) return kQrMaxSize * 4;
    return runs.length[static_cast<std::size_t>(index)];
}

int finder_like_patterns(const Runs& runs) {
    int found = 0;
    // centre: the 3n dark run, with two runs on each side inside the line.
    for (int centre = 2; centre + 2 < runs.count; ++centre) {
        const auto at = [&runs, centre](int offset) { return runs.length[static_cast<std::size_t>(centre + offset)]; };
        // Colours alternate from run to run, so a dark centre already settles the colours of the
        // four runs around it.
        if (!runs.dark[static_cast<std::size_t>(centre)]) continue;
        const int n = at(-1);
        if (at(-2) != n || at(1) != n || at(2) != n || at(0) != 3 * n) continue;
        const int before = light_length(runs, centre - 3);
        const int after = light_length(runs, centre + 3);
        // The two sides are tested separately, so one pattern can count twice. Runs 1, 1, 3, 1, 1
        // from the left edge, then 4 light modules and more, have before = 228 and after = 4 with
        // n = 1: both tests hold and the line gains 80.
        if (before >= 4 * n && after >= n) ++found;
        if (after >= 4 * n && before >= n) ++found;
    }
    return found;
}

int line_penalty(const QrCode& code, int line, bool is_column) {
    const Runs runs = runs_of_line(code, line, is_column);
    int penalty = 0;
    for (int i = 0; i < runs.count; ++i) {
        const int length = runs.length[static_cast<std::size_t>(i)];
        // A run of 7 costs 3 + 2 = 5.
        if (length >= 5) penalty += kRunPenalty + (length - 5);
    }
    return penalty + finder_like_patterns(runs) * kFinderLikePenalty;
}

int block_penalty(const QrCode& code) {
    int penalty = 0;
    // Both loops stop one short of the edge because qr_module reports 0 outside, which would pass
    // for light modules. Overlaps count: a 3 x 3 area of one colour holds four blocks and costs
    // 12.
    for (int y = 0; y + 1 < code.size; ++y) {
        for (int x = 0; x + 1 < code.size; ++x) {
            const int colour = qr_module(code, x, y);
            if (qr_module(code, x + 1, y) == colour && qr_module(code, x, y + 1) == colour &&
                qr_module(code, x + 1, y + 1) == colour) {
                penalty += kBlockPenalty;
            }
        }
    }
    return penalty;
}

int balance_penalty(const QrCode& code) {
    const long total = static_cast<long>(code.size) * code.size;
    long dark = 0;
    for (long i = 0; i < total; ++i) dark += code.dark[static_cast<std::size_t>(i)];
    // Steps of 5 %: |dark / total - 1/2| / (1/20), rounded up, less one.
    const long steps = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    return static_cast<int>(steps) * kBalancePenalty;
}

}  // namespace

// Needs an encoded symbol: with size 0 the balance rule would divide by zero.
int qr_penalty(const QrCode& code) {
    int penalty = 0;
    for (int line = 0; line < code.size; ++line) {
        penalty += line_penalty(code, line, false) + line_penalty(code, line, true);
    }
    return penalty + block_penalty(code) + balance_penalty(code);
}

}  // namespace bw
