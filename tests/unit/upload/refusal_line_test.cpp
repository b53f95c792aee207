// The line a refused upload leaves: the reason, then the name as the device
// sent it, escaped and cut so that the line ends within its cells with its
// closing quote.
#include "upload/refusal_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bw {
namespace {

TEST(RefusalLine, ReasonThenTheNameAsSent) {
    const std::string name_prefix = "upload refused, a name this PC cannot store: \"";
    const struct {
        UploadRefusal reason;
        std::string sent;
        std::uint64_t length;
        int cells;
        std::string line;
        std::optional<std::uint64_t> free_bytes = std::nullopt;
    } rows[] = {
        {UploadRefusal::kUnstorableName, "..", 0, 97, name_prefix + "..\""},
        {UploadRefusal::kUnstorableName, "C:\\fakepath\\a.txt", 0, 97, name_prefix + "C:\\\\fakepath\\\\a.txt\""},
        {UploadRefusal::kUnstorableName, "x\x1b[2J\x7f.txt", 0, 97, name_prefix + "x\\x1B[2J\\x7F.txt\""},
        {UploadRefusal::kNoRoom, "huge.bin", 12300000000, 97, "upload refused, no room for 12.3 GB: \"huge.bin\""},
        {UploadRefusal::kNoRoom, "huge.bin", 50000000, 97,
         "upload refused, no room for 50.0 MB: \"huge.bin\" (19.0 MB free)", 19000000},
        // The room left is never cut for the name.
        {UploadRefusal::kNoRoom, std::string(200, 'n'), 50000000, 60,
         "upload refused, no room for 50.0 MB: \"" + std::string(6, 'n') + "\" (19.0 MB free)", 19000000},
        // Cut to the row: the name gives way, the closing quote stays.
        {UploadRefusal::kUnstorableName, std::string(200, 'n'), 0, 60, name_prefix + std::string(13, 'n') + "\""},
        {UploadRefusal::kUnstorableName, std::string(10, 'n') + "\x1b", 0, 60,
         name_prefix + std::string(10, 'n') + "\""},
    };
    for (const auto& row : rows) {
        RefusalLine line{};
        format_refusal_line(row.reason, row.sent, row.length, row.cells, line, row.free_bytes);
        EXPECT_EQ(std::string(line.data()), row.line);
        EXPECT_LE(std::string(line.data()).size(), static_cast<std::size_t>(row.cells));
    }
}

}  // namespace
}  // namespace bw
