/*
 * Checks the scanner that takes a file's content out of a multipart body up to the first
 * delimiter, and the check that a body ends in its closing delimiter. The scanner tests mostly go
 * through scan_in_pieces, which starts a scan, feeds the body in order and joins what each call
 * releases. The closing tests first give the boundary and the declared body length, then the
 * pieces with their offsets. In both, the answer must not depend on where the body was split.
 */
#include "upload/body_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace bw {
namespace {

struct Scan {
    std::string content;
    bool found = false;
};

// Feeds the body in pieces ending at the given offsets (and at its end), each
// piece placed behind the room the scanner may fill.
Scan scan_in_pieces(const std::string& boundary, const std::string& body, const std::vector<std::size_t>& cuts) {
    DelimiterScanner scanner;
    start_delimiter_scan(scanner, boundary);
    Scan scan;
    std::vector<char> memory(kScanHoldRoom + body.size() + 1);
    std::size_t from = 0;
    // The cuts must ascend and stay within the body, as end - from is unsigned and would wrap. A
    // cut at 3 in a body of 10 bytes gives pieces of 3 and 7.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(body.size());
    for (const std::size_t end : ends) {
        char* piece = memory.data() + kScanHoldRoom;
        // Each piece overwrites the one before it, so what a call released has to be appended
        // before the next copy, and bytes held back cannot be read from the old piece.
        body.copy(piece, end - from, from);
        const ScannedContent content = scan_piece(scanner, piece, end - from);
        // The pointer may be null, which append must not be given.
        scan.content.append(content.bytes == nullptr ? "" : content.bytes, content.length);
        from = end;
    }
    scan.found = scanner.found;
    return scan;
}

const std::string kBoundary = "----Bound4ry";
const std::string kClosing = "\r\n--" + kBoundary + "--\r\n";

// content is compared only where found is true; without a delimiter the scan may end with bytes
// still held back.
struct BodyRow {
    const char* what;
    std::string body;
    std::string content;
    bool found;
};

// The near misses have to come out as content: 11 of the boundary's 12 bytes followed by a CR, or
// the full boundary with no line break before it. The first complete delimiter ends the content,
// so a further part and its header are dropped.
std::vector<BodyRow> body_rows() {
    const std::string next_part = "\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi";
    return {
        {"empty file", kClosing, "", true},
        {"one byte", "x" + kClosing, "x", true},
        {"line ends inside", "a\r\nb\r\n\r\n" + kClosing, "a\r\nb\r\n\r\n", true},
        {"delimiter starts inside", "a\r\n--" + kBoundary.substr(0, 5) + "z\r\n--" + kBoundary.substr(0, 11) + kClosing,
         "a\r\n--" + kBoundary.substr(0, 5) + "z\r\n--" + kBoundary.substr(0, 11), true},
        {"ends with CR", "data\r" + kClosing, "data\r", true},
        {"boundary without line break", "--" + kBoundary + "--" + kClosing, "--" + kBoundary + "--", true},
        {"further parts dropped", "file" + next_part + kClosing, "file", true},
        {"no delimiter", "just bytes\r\n--", "", false},
    };
}

TEST(DelimiterScanner, FindsTheFileContentAtEverySplit) {
    for (const BodyRow& row : body_rows()) {
        const Scan whole = scan_in_pieces(kBoundary, row.body, {});
        EXPECT_EQ(whole.found, row.found) << row.what;
        if (row.found) {
            EXPECT_EQ(whole.content, row.content) << row.what;
        }
        // The cuts at 0 and at the body's size each hand the scanner an empty piece, which must
        // change nothing.
        for (std::size_t cut = 0; cut <= row.body.size(); ++cut) {
            const Scan split = scan_in_pieces(kBoundary, row.body, {cut});
            ASSERT_EQ(split.found, row.found) << row.what << " cut " << cut;
            if (row.found) {
                ASSERT_EQ(split.content, row.content) << row.what << " cut " << cut;
            }
        }
        // With the end that scan_in_pieces adds, these cuts make every piece one byte long, so a
        // delimiter is spread over as many calls as it has bytes.
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < row.body.size(); ++cut) every_byte.push_back(cut);
        const Scan bytewise = scan_in_pieces(kBoundary, row.body, every_byte);
        EXPECT_EQ(bytewise.found, row.found) << row.what;
        if (row.found) {
            EXPECT_EQ(bytewise.content, row.content) << row.what;
        }
    }
}

TEST(DelimiterScanner, HoldsBackOnlyAPossibleDelimiterStart) {
    DelimiterScanner scanner;
    start_delimiter_scan(scanner, kBoundary);
    std::string memory(kScanHoldRoom, '\0');
    memory += "abc\r\n--" + kBoundary.substr(0, 4);
    ScannedContent content = scan_piece(scanner, memory.data() + kScanHoldRoom, memory.size() - kScanHoldRoom);
    EXPECT_EQ(std::string(content.bytes, content.length), "abc");
    // Held are CR, LF, two hyphens and the boundary's first four bytes: 4 + 4 = 8.
    EXPECT_EQ(scanner.held_length, 8u);

    std::string next(kScanHoldRoom, '\0');
    next += "X";
    content = scan_piece(scanner, next.data() + kScanHoldRoom, 1);
    // The boundary goes on with "B", so "X" rules the delimiter out and one call releases 9 bytes
    // for a piece of 1. The 8 held ones need the room in front of the piece.
    EXPECT_EQ(std::string(content.bytes, content.length), "\r\n--" + kBoundary.substr(0, 4) + "X");
    EXPECT_EQ(scanner.held_length, 0u);
}

// A cut just before the delimiter's last byte forces the longest hold, 4 + kMaxBoundaryLength - 1
// bytes.
TEST(DelimiterScanner, LongestBoundaryHeldBackAcrossPieces) {
    const std::string boundary(kMaxBoundaryLength, 'q');
    const std::string body = std::string(100, 'd') + "\r\n--" + boundary + "--\r\n";
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        const Scan split = scan_in_pieces(boundary, body, {cut});
        ASSERT_TRUE(split.found) << cut;
        ASSERT_EQ(split.content, std::string(100, 'd')) << cut;
    }
}

// Bodies made of the delimiter's own bytes, full of near misses, with the
// delimiter planted at chosen places: the skip search must stop exactly where
// a plain search does, whatever the boundary's length and the cut.
TEST(DelimiterScanner, StopsWhereAPlainSearchDoes) {
    std::mt19937 random(7);
    for (const std::size_t boundary_length : {7u, 8u, 12u, 40u, 63u}) {
        std::string boundary;
        // Repeating five bytes makes the boundary resemble itself when shifted, which a search
        // that skips too far would trip over. Length 7 gives "-a7Q--a".
        for (std::size_t i = 0; i < boundary_length; ++i) boundary += "-a7Q-"[i % 5];
        const std::string delimiter = "\r\n--" + boundary;
        // Only "z" does not occur in the delimiter.
        const std::string alphabet = "\r\n-a7Qz";
        for (int round = 0; round < 200; ++round) {
            std::string body(std::uniform_int_distribution<std::size_t>(0, 400)(random), 'x');
            for (char& c : body) c = alphabet[random() % alphabet.size()];
            // A planted delimiter, sometimes with a byte changed: a near miss.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, body.size())(random);
            std::string planted = delimiter;
            // Flipping the lowest bit always changes the byte, so in every third round the planted
            // text is not the delimiter.
            if (round % 3 == 0) planted[random() % planted.size()] ^= 1;
            body.insert(at, planted);
            body += "--\r\n";

            // The expectation comes from a plain search and not from at, because the planted text
            // may be a near miss and the random bytes could form a delimiter themselves.
            const std::size_t first = body.find(delimiter);
            const bool found = first != std::string::npos;
            const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, body.size())(random);
            for (const Scan& scan : {scan_in_pieces(boundary, body, {}), scan_in_pieces(boundary, body, {cut})}) {
                ASSERT_EQ(scan.found, found) << boundary_length << " round " << round;
                if (found) {
                    ASSERT_EQ(scan.content, body.substr(0, first)) << boundary_length << " round " << round;
                }
            }
        }
    }
}

TEST(ClosingCheck, ComparesTheLastBytesOfTheBody) {
    // The wrong endings keep the length of the right one, so only the compared bytes differ: "xx"
    // replaces the last CR LF, and a boundary short of its first byte gains an "X".
    struct Row {
        const char* what;
        std::string body;
        bool closed;
    } rows[] = {
        {"closed", "file" + kClosing, true},
        {"only the delimiter", kClosing, true},
        {"missing final line break", "file" + kClosing.substr(0, kClosing.size() - 2) + "xx", false},
        {"another boundary", "file\r\n--" + kBoundary.substr(1) + "X--\r\n", false},
        {"no closing hyphens", "file\r\n--" + kBoundary + "\r\n\r\n", false},
    };
    for (const Row& row : rows) {
        for (std::size_t cut = 0; cut <= row.body.size(); ++cut) {
            ClosingCheck check;
            start_closing_check(check, kBoundary, row.body.size());
            // The second argument is the piece's offset in the body. Cuts inside the last 20 bytes
            // split the closing delimiter between the two calls.
            note_body_piece(check, 0, row.body.data(), cut);
            note_body_piece(check, cut, row.body.data() + cut, row.body.size() - cut);
            ASSERT_EQ(closing_delimiter_seen(check), row.closed) << row.what << " cut " << cut;
        }
    }
}

TEST(ClosingCheck, AnUnfinishedBodyIsNotClosed) {
    ClosingCheck check;
    const std::string body = "file" + kClosing;
    // The declared length is 10 bytes more than what arrives, so a closing delimiter at the end of
    // the received bytes is not at the end of the body.
    start_closing_check(check, kBoundary, body.size() + 10);
    note_body_piece(check, 0, body.data(), body.size());
    EXPECT_FALSE(closing_delimiter_seen(check));
}

}  // namespace
}  // namespace bw
