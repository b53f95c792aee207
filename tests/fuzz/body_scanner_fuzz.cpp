// The multipart body scanner fed a body in pieces cut at the input's choice,
// each piece in memory of its own behind exactly the room the scanner may
// fill, against a plain search of the whole body: the content it yields is
// the body up to the first delimiter, found exactly where std::search finds
// it; and the closing check agrees with the body's last bytes.
//
// Input: a byte choosing the boundary's length (7 to 63), the boundary, then
// the body cut as cut_input reads it.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "upload/body_scanner.h"

using bw::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = bw::fuzz::as_text(data, size);
    if (input.empty()) return 0;
    const std::size_t span = bw::kMaxBoundaryLength - bw::kMinBoundaryLength + 1;
    const std::size_t boundary_length = bw::kMinBoundaryLength + static_cast<unsigned char>(input[0]) % span;
    input.remove_prefix(1);
    if (input.size() < boundary_length) return 0;
    const std::string_view boundary = input.substr(0, boundary_length);
    const bw::fuzz::CutInput cut = bw::fuzz::cut_input(input.substr(boundary_length));
    const std::string_view body = cut.payload;

    bw::DelimiterScanner scanner;
    bw::start_delimiter_scan(scanner, boundary);
    const std::string closing = "\r\n--" + std::string(boundary) + "--\r\n";
    const bool check_closing = body.size() >= closing.size();
    bw::ClosingCheck closing_check;
    if (check_closing) bw::start_closing_check(closing_check, boundary, body.size());

    std::string content;
    std::size_t offset = 0;
    for (const std::size_t piece_length : cut.pieces) {
        std::vector<char> memory(bw::kScanHoldRoom + piece_length);
        char* piece = memory.data() + bw::kScanHoldRoom;
        std::memcpy(piece, body.data() + offset, piece_length);
        if (check_closing) bw::note_body_piece(closing_check, offset, piece, piece_length);
        const bw::ScannedContent scanned = bw::scan_piece(scanner, piece, piece_length);
        if (scanned.length > 0) {
            check(scanned.bytes >= memory.data() && scanned.bytes + scanned.length <= memory.data() + memory.size(),
                  "content within the piece and its room");
            content.append(scanned.bytes, scanned.length);
        }
        offset += piece_length;
    }

    const std::string delimiter = "\r\n--" + std::string(boundary);
    const auto at = std::search(body.begin(), body.end(), delimiter.begin(), delimiter.end());
    if (at != body.end()) {
        check(scanner.found, "the delimiter is found");
        check(content == body.substr(0, static_cast<std::size_t>(at - body.begin())),
              "the content ends where the delimiter starts");
    } else {
        check(!scanner.found, "no delimiter found where there is none");
        // All but a held-back possible start of the delimiter has come out.
        check(body.starts_with(content), "the content is the body's start");
        std::size_t longest_start = 0;
        for (std::size_t n = std::min(body.size(), delimiter.size() - 1); n > 0; --n) {
            if (std::string_view(delimiter).starts_with(body.substr(body.size() - n))) {
                longest_start = n;
                break;
            }
        }
        check(body.size() - content.size() == longest_start, "only the longest start of the delimiter is held");
    }
    if (check_closing) {
        check(bw::closing_delimiter_seen(closing_check) == body.ends_with(closing), "closing delimiter check");
    }
    return 0;
}
