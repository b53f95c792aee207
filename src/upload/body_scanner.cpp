/*
 * Finds where file content ends in a body that arrives in pieces, and separately checks the body's
 * last bytes. The scanner searches with a skip table built from the boundary, and carries a
 * possible delimiter start from one piece to the next, so pieces must come in body order. The
 * closing check places bytes by their offset instead and shares no state with the scanner.
 */
#include "upload/body_scanner.h"

#include <algorithm>
#include <cstring>

namespace bw {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Different pairs may share a value; that only shortens a move or costs a comparison, and never
// hides a delimiter. CR LF gives (10 - 104) & 255 = 162.
unsigned pair_hash(unsigned char first, unsigned char second) {
    return (static_cast<unsigned>(second) - (static_cast<unsigned>(first) << 3)) & 255u;
}

// Offset of the first whole delimiter in bytes[0, count), or kNotFound.
// Looks at the two bytes that end a delimiter-long window: a pair that the
// delimiter does not hold moves the window on by its length less one, at a
// fixed stride whatever the bytes are (most data, line breaks included,
// passes that way); a pair it holds lines up with its last place there.
std::size_t find_delimiter(const DelimiterScanner& scanner, const char* bytes, std::size_t count) {
    const std::size_t length = scanner.delimiter_length;
    if (length < 2 || count < length) return kNotFound;
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    const std::size_t last = length - 1;
    std::size_t end = last;  // the window's last byte
    while (end < count) {
        std::size_t place = scanner.pair_end[pair_hash(text[end - 1], text[end])];
        while (place == 0) {
            // Not the full length: the window's last byte may itself be the delimiter's first.
            end += last;
            if (end >= count) return kNotFound;
            place = scanner.pair_end[pair_hash(text[end - 1], text[end])];
        }
        if (place < last) {
            // For boundary "ab" the delimiter has 6 bytes and last is 5; a window ending in "--"
            // (place 3) moves on by 2.
            end += last - place;
            continue;
        }
        if (std::memcmp(text + end - last, scanner.delimiter.data(), length) == 0) return end - last;
        end += scanner.mismatch_shift;
    }
    return kNotFound;
}

// Length of the longest end of bytes[0, count) that begins the delimiter
// without completing it.
std::size_t delimiter_start_at_end(const DelimiterScanner& scanner, const char* bytes, std::size_t count) {
    std::size_t from = count - std::min(count, scanner.delimiter_length - 1);
    while (from < count) {
        const void* cr = std::memchr(bytes + from, '\r', count - from);
        if (cr == nullptr) return 0;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes);
        // Searching from the left makes the first match the longest: "x\r\n-" gives 3.
        if (std::memcmp(bytes + at, scanner.delimiter.data(), count - at) == 0) return count - at;
        from = at + 1;
    }
    return 0;
}

}  // namespace

void start_delimiter_scan(DelimiterScanner& scanner, std::string_view boundary) {
    scanner = DelimiterScanner{};
    const std::size_t length = std::min(boundary.size(), kMaxBoundaryLength);
    std::memcpy(scanner.delimiter.data(), "\r\n--", 4);
    std::memcpy(scanner.delimiter.data() + 4, boundary.data(), length);
    scanner.delimiter_length = length + 4;
    const auto* pattern = reinterpret_cast<const unsigned char*>(scanner.delimiter.data());
    const std::size_t last = scanner.delimiter_length - 1;
    // Going upwards lets a later place overwrite an earlier one, which keeps the move short enough
    // to skip no match.
    for (std::size_t i = 1; i < last; ++i) {
        scanner.pair_end[pair_hash(pattern[i - 1], pattern[i])] = static_cast<std::uint8_t>(i);
    }
    const unsigned final_pair = pair_hash(pattern[last - 1], pattern[last]);
    // Read before the next line overwrites the entry. Boundary "--" gives last 5 and an earlier
    // place 4, so the move is 1; without an earlier place it is last.
    scanner.mismatch_shift = last - scanner.pair_end[final_pair];
    scanner.pair_end[final_pair] = static_cast<std::uint8_t>(last);
}

ScannedContent scan_piece(DelimiterScanner& scanner, char* piece, std::size_t count) {
    if (scanner.found) return {};
    // The held bytes go directly in front of the piece, so a delimiter split between pieces is
    // searched as one run. The returned content points into the caller's buffer and lasts only as
    // long as it.
    char* bytes = piece - scanner.held_length;
    std::memcpy(bytes, scanner.held.data(), scanner.held_length);
    const std::size_t total = scanner.held_length + count;
    scanner.held_length = 0;

    const std::size_t delimiter = find_delimiter(scanner, bytes, total);
    if (delimiter != kNotFound) {
        scanner.found = true;
        return {bytes, delimiter};
    }
    const std::size_t keep = delimiter_start_at_end(scanner, bytes, total);
    std::memcpy(scanner.held.data(), bytes + total - keep, keep);
    scanner.held_length = keep;
    return {bytes, total - keep};
}

void start_closing_check(ClosingCheck& check, std::string_view boundary, std::uint64_t body_length) {
    check = ClosingCheck{};
    const std::size_t length = std::min(boundary.size(), kMaxBoundaryLength);
    std::memcpy(check.expected.data(), "\r\n--", 4);
    std::memcpy(check.expected.data() + 4, boundary.data(), length);
    std::memcpy(check.expected.data() + 4 + length, "--\r\n", 4);
    check.length = length + 8;
    // Boundary "ab" makes length 10, so a body of 100 bytes has start 90; the min keeps a shorter
    // body from wrapping below zero.
    check.start = body_length - std::min<std::uint64_t>(body_length, check.length);
}

void note_body_piece(ClosingCheck& check, std::uint64_t offset, const char* bytes, std::size_t count) {
    const std::uint64_t end = offset + count;
    const std::uint64_t closing_end = check.start + check.length;
    const std::uint64_t from = std::max(offset, check.start);
    const std::uint64_t to = std::min(end, closing_end);
    if (from >= to) return;
    // With start 90, a piece of 15 bytes at offset 80 copies its last 5 to the front of seen.
    std::memcpy(check.seen.data() + (from - check.start), bytes + (from - offset), to - from);
}

bool closing_delimiter_seen(const ClosingCheck& check) {
    // After a cut body the end of seen is still zero and cannot equal the final CR LF.
    return std::memcmp(check.seen.data(), check.expected.data(), check.length) == 0;
}

}  // namespace bw
