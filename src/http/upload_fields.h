#pragma once
// The request header fields of a resumable upload, as
// draft-ietf-httpbis-resumable-upload-10 defines them: Upload-Complete (a
// boolean), Upload-Offset and Upload-Length (non-negative integers), each one
// structured field Item, and the media type that marks an append.
//
// A value that is not an Item of the right kind (a negative integer, more
// than 15 digits, a decimal, a string, an inner list, anything behind the
// item but its parameters) is read as no field at all: the client sent
// nothing the server can act on. The readers work on complete values.

#include <cstdint>
#include <string_view>

#include "http/http_request.h"

namespace bw {

struct UploadFields {
    bool has_complete = false;
    bool complete = false;
    bool has_offset = false;
    std::uint64_t offset = 0;
    bool has_length = false;
    std::uint64_t length = 0;
};

// One of the three fields is named on two lines: joined, the lines would be
// a list, which is no Item, and taking either line alone would guess.
inline constexpr int kUploadFieldRepeated = 1;

// 0 with fields filled from the table (absent fields and unusable values
// leave has_... false); or kUploadFieldRepeated, the request to be refused,
// with fields left all absent.
int read_upload_fields(const HeaderTable& headers, UploadFields& fields);

// Whether a Content-Type value names application/partial-upload (type and
// subtype in any case), alone or with parameters "; name=token" or
// "; name=\"quoted\"".
bool is_partial_upload_type(std::string_view content_type);

}  // namespace bw
