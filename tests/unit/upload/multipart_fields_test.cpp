/*
 * Checks that the boundary is taken from a multipart Content-Type value, quoted or bare, and
 * refused when it is missing or its length is out of range.
 */
#include "upload/multipart_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(BoundaryFromContentType, TakesTheTextAfterBoundaryWithinItsLengthLimits) {
    const std::string b6(6, 'b'), b7(7, 'b'), b63(63, 'b'), b64(64, 'b');
    // Lengths 7 and 63 are the accepted ends, 6 and 64 the first refused ones. Quotes are not
    // counted: 63 bytes in quotes still pass. The parameter name is matched by case, so
    // "Boundary=" is refused.
    struct Row {
        std::string value;
        int result;
        std::string boundary;
    } rows[] = {
        {"multipart/form-data; boundary=" + b7, 0, b7},
        {"multipart/form-data; boundary=" + b63, 0, b63},
        {"multipart/form-data; boundary=" + b6, -1, ""},
        {"multipart/form-data; boundary=" + b64, -1, ""},
        {"multipart/form-data; boundary=\"" + b7 + "\"", 0, b7},
        {"multipart/form-data; boundary=\"" + b63 + "\"", 0, b63},
        {"multipart/form-data; boundary=", -1, ""},
        {"multipart/form-data; Boundary=" + b7, -1, ""},
        {"multipart/form-data", -1, ""},
        {"multipart/form-data; boundary=------------------------a1b2c3d4", 0, "------------------------a1b2c3d4"},
    };
    for (const Row& row : rows) {
        std::string_view boundary;
        EXPECT_EQ(boundary_from_content_type(row.value, boundary), row.result) << row.value;
        if (row.result == 0) {
            EXPECT_EQ(boundary, row.boundary) << row.value;
        }
    }
}

}  // namespace
}  // namespace bw
