#pragma once
// Where the file part of an upload body ends, and whether the body ends with
// its closing delimiter. Both are fed the body behind the part header block
// piece by piece, in pieces of any size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/multipart_fields.h"

namespace bw {

// CR LF, two hyphens and the boundary.
inline constexpr std::size_t kMaxDelimiterLength = kMaxBoundaryLength + 4;
// CR LF, two hyphens, the boundary, two hyphens, CR LF.
inline constexpr std::size_t kMaxClosingLength = kMaxBoundaryLength + 8;
// Writable room the caller leaves in front of every piece it scans.
inline constexpr std::size_t kScanHoldRoom = kMaxDelimiterLength;

struct DelimiterScanner {
    std::array<char, kMaxDelimiterLength> delimiter{};
    std::size_t delimiter_length = 0;
    // By a hash of two adjacent bytes: the last place in the delimiter where
    // such a pair ends (0: nowhere), and the move after a window whose end
    // looked like the delimiter's end but was not one.
    std::array<std::uint8_t, 256> pair_end{};
    std::size_t mismatch_shift = 0;
    // The end of the last piece when it could begin a delimiter.
    std::array<char, kMaxDelimiterLength> held{};
    std::size_t held_length = 0;
    bool found = false;
};

struct ScannedContent {
    const char* bytes = nullptr;
    std::size_t length = 0;
};

void start_delimiter_scan(DelimiterScanner& scanner, std::string_view boundary);

// Scans piece[0, count) and returns the file content it completes: the bytes
// held back from earlier pieces (copied into the kScanHoldRoom bytes in front
// of piece) and those of the piece, up to the first delimiter. A possible
// start of the delimiter at the end stays held back for the next piece. Once
// the delimiter is found, every later piece yields nothing.
ScannedContent scan_piece(DelimiterScanner& scanner, char* piece, std::size_t count);

struct ClosingCheck {
    std::array<char, kMaxClosingLength> expected{};
    std::array<char, kMaxClosingLength> seen{};
    std::size_t length = 0;
    std::uint64_t start = 0;  // body offset of the closing delimiter
};

// body_length counts the bytes to be fed; it must be at least the closing
// delimiter's length.
void start_closing_check(ClosingCheck& check, std::string_view boundary, std::uint64_t body_length);
// Notes the piece that begins at offset of the body.
void note_body_piece(ClosingCheck& check, std::uint64_t offset, const char* bytes, std::size_t count);
bool closing_delimiter_seen(const ClosingCheck& check);

}  // namespace bw
