/*
 * Checks the two directions between a 16-byte upload id and its request target, "/upload/"
 * followed by 32 lowercase hex digits. Known pairs are written and read back, then near misses are
 * refused. Output buffers start with filler bytes, so a result has to come from the call itself.
 */
#include "http/upload_resource.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(UploadResourceTarget, IdToTextAndBack) {
    const UploadResourceId ids[] = {
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
        {},
        {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    };
    const char* texts[] = {
        "/upload/00112233445566778899aabbccddeeff",
        "/upload/00000000000000000000000000000000",
        "/upload/ffffffffffffffffffffffffffffffff",
    };
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        UploadResourceTarget target;
        // With no zero byte in the filler, the string comparison passes only if the formatter
        // writes its own terminator.
        target.fill('x');
        format_upload_resource_target(ids[i], target);
        EXPECT_STREQ(target.data(), texts[i]);
        UploadResourceId read{};
        read.fill(0x5a);
        ASSERT_EQ(parse_upload_resource_target(texts[i], read), 0) << texts[i];
        EXPECT_EQ(read, ids[i]);
    }
}

TEST(UploadResourceTarget, OtherTargetsAreNone) {
    const std::string digits = "00112233445566778899aabbccddeeff";
    // Several of these have the right length of 40 characters, so a length check alone would not
    // refuse them: "/upload//" plus 31 digits, for instance, is 9 + 31.
    const std::string refused[] = {
        "/upload/00112233445566778899AABBCCDDEEFF",
        "/upload/" + digits.substr(1),
        "/upload/" + digits + "0",
        "/upload/" + digits + "/",
        "/upload/" + digits + "?a=b",
        "/upload/" + digits.substr(0, 31) + "g",
        "/upload/" + digits.substr(0, 29) + "%41",
        std::string("/upload/") + digits.substr(0, 31) + '\0',
        "/upload//" + digits.substr(1),
        "/Upload/" + digits,
        "/uploads" + digits,
        "upload/" + digits + "0",
        "/upload",
        "/upload/",
        "",
    };
    for (const std::string& target : refused) {
        SCOPED_TRACE(target);
        UploadResourceId id{};
        id.fill(0x5a);
        EXPECT_EQ(parse_upload_resource_target(target, id), -1);
        // A refused target must leave the caller's id as it was.
        UploadResourceId untouched{};
        untouched.fill(0x5a);
        EXPECT_EQ(id, untouched);
    }
}

}  // namespace
}  // namespace bw
