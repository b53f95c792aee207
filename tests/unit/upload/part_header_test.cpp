/*
 * Checks the parser that reads the header block in front of an uploaded file and takes the file
 * name from it. parse_part_header returns 0 while the block is incomplete, -1 when it is refused,
 * and otherwise the block's length, which is where the file's bytes begin. The helpers build
 * blocks around a name, and expect_block plays a block arriving byte by byte before giving it
 * whole.
 */
#include "upload/part_header.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

// The block ends with an empty line, so its size is also the result expected for an accepted name.
std::string block_with(const std::string& disposition) {
    return "--xxxxxxxxBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; " + disposition +
           "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

std::string block_named(const std::string& name) { return block_with("filename=\"" + name + "\""); }

// Feeds every prefix of the block (must ask for more) and then the block with
// file bytes behind it.
void expect_block(const std::string& block, long expected, const std::string& name) {
    FileName parsed{};
    // Even a block that is refused in the end must give 0 for its prefixes, as the verdict waits
    // for the blank line. The loop stays below kMaxPartHeaderLength because the limit itself may
    // already bring a refusal.
    for (std::size_t count = 0; count < block.size() && count < kMaxPartHeaderLength; ++count) {
        ASSERT_EQ(parse_part_header(block.data(), count, parsed), 0) << "prefix " << count;
    }
    // The file bytes contain a blank line of their own; a parser that took the last one would
    // return too great a length.
    const std::string body = block + "file bytes\r\n\r\nmore";
    EXPECT_EQ(parse_part_header(body.data(), body.size(), parsed), expected) << block;
    if (expected > 0) {
        EXPECT_STREQ(parsed.data(), name.c_str());
    }
}

TEST(ParsePartHeader, TakesTheNameOfTheFilePart) {
    // Only the part after the last "/" is kept, and it must not be empty, "." or "..". A backslash
    // is refused and not treated as a separator. The longest accepted name has 511 bytes.
    struct Row {
        std::string name_text;
        bool accepted;
        std::string name;
    } rows[] = {
        {"photo.jpg", true, "photo.jpg"},
        {"a/b/report.pdf", true, "report.pdf"},
        {"/etc/passwd", true, "passwd"},
        {"caf\xc3\xa9 \xe2\x82\xac.txt", true, "caf\xc3\xa9 \xe2\x82\xac.txt"},
        {"with space & more.txt", true, "with space & more.txt"},
        {std::string(511, 'n'), true, std::string(511, 'n')},
        {std::string(512, 'n'), false, ""},
        {"dir\\name.txt", false, ""},
        {"", false, ""},
        {"dir/", false, ""},
        {".", false, ""},
        {"..", false, ""},
        {"a/..", false, ""},
        {"tab\there", false, ""},
        {"del\x7f", false, ""},
        {"esc\x1b[2J", false, ""},
        // Characters that make a file manager show another name than the
        // one stored: "invoice<RLO>fdp.exe" shows as "invoiceexe.pdf".
        {"invoice\xe2\x80\xae" "fdp.exe", false, ""},
        {"a\xe2\x80\xaax", false, ""},  // U+202A
        {"a\xe2\x80\xadx", false, ""},  // U+202D
        {"a\xe2\x81\xa6x", false, ""},  // U+2066
        {"a\xe2\x81\xa9x", false, ""},  // U+2069
        {"\xe2\x80\x8ename", false, ""},  // U+200E
        {"name\xe2\x80\x8f", false, ""},  // U+200F
        {"a\xd8\x9cx", false, ""},  // U+061C
        // Their neighbours stay: U+2029, U+202F, U+2065, U+206A, U+200D.
        {"a\xe2\x80\xa9x", true, "a\xe2\x80\xa9x"},
        {"a\xe2\x80\xafx", true, "a\xe2\x80\xafx"},
        {"a\xe2\x81\xa5x", true, "a\xe2\x81\xa5x"},
        {"a\xe2\x81\xaax", true, "a\xe2\x81\xaax"},
        {"a\xe2\x80\x8dx", true, "a\xe2\x80\x8dx"},
        {"\xd8\xa7\xd8\xa8.txt", true, "\xd8\xa7\xd8\xa8.txt"},  // Arabic letters
    };
    for (const Row& row : rows) {
        const std::string block = block_named(row.name_text);
        expect_block(block, row.accepted ? static_cast<long>(block.size()) : -1, row.name);
    }
}

TEST(ParsePartHeader, RefusesBlocksWithoutAUsableFilenameField) {
    // In turn: no filename field, a value without quotes, and a quote still open when the blank
    // line comes.
    const std::string rows[] = {
        block_with("name=\"x\""),
        block_with("filename=unquoted.txt"),
        "--xxxxxxxxBOUNDARY\r\nContent-Disposition: form-data; filename=\"open\r\n\r\nrest",
    };
    for (const std::string& row : rows) {
        FileName parsed{};
        EXPECT_EQ(parse_part_header(row.data(), row.size(), parsed), -1) << row;
    }
}

TEST(ParsePartHeader, TheBlockMustEndWithin2043Bytes) {
    const std::string base = block_named("f.bin");
    const std::string padding_line = "X-Padding: ";
    for (const std::size_t total : {std::size_t{2042}, std::size_t{2043}, std::size_t{2044}}) {
        // The new block is base without its last CR LF, plus the padding line and two line ends,
        // so its size is base + 11 + pad + 2. With a base of 125 bytes, a total of 2043 needs a
        // pad of 1905.
        const std::size_t pad = total - base.size() - padding_line.size() - 2;
        std::string block = base.substr(0, base.size() - 2) + padding_line + std::string(pad, 'p') + "\r\n\r\n";
        ASSERT_EQ(block.size(), total);
        expect_block(block, total <= kMaxPartHeaderLength ? static_cast<long>(total) : -1, "f.bin");
    }
}

TEST(ParsePartHeader, TheFirstBlankLineEndsTheBlock) {
    // The filename stands behind the blank line and so belongs to the file's content; it must not
    // be taken for a header field.
    const std::string body = "--xxxxxxxxBOUNDARY\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n"
                             "filename=\"late.txt\"\r\n\r\n";
    FileName parsed{};
    EXPECT_EQ(parse_part_header(body.data(), body.size(), parsed), -1);
}

}  // namespace
}  // namespace bw
