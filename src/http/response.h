#pragma once
// The response writer: one complete HTTP/1.1 response per page or image.

#include <cstdint>
#include <string_view>

#include "transport/client_channel.h"
#include "http/routes.h"
#include "http/page_template.h"
#include "http/response_headers.h"

namespace bw {

// Opens the resource's file first; when it cannot be opened or read, answers
// "HTTP/1.1 500 Internal Server Error" with a short text body and returns the
// error code. Otherwise sends the status line (200 "Ok" or 404 "Not Found"),
// the seven header lines (Connection "Keep-Alive" on a TLS channel, "Close"
// on a plain one) and the body: a page filled as a template and sent with its
// head in one send, or an image streamed from disk in 64 KiB pieces.
// Adds every byte sent to bytes_sent. Returns 0 after a page, 1 after an
// image, -1 when the response could not be sent whole (close the connection),
// or the error code. A resource without a MIME type (theme, upload) is not
// opened and nothing is sent: kErrorInvalidParameter. extra, when given, adds
// its fields (up to an entry without a name) behind the seven lines. block
// is the HTML a page takes as it stands (see fill_template).
int send_resource(ClientChannel& channel, const ResolvedResource& resource,
                  const SuccessTexts* upload, std::int64_t& bytes_sent, int status,
                  const ResponseHeader* extra = nullptr, std::string_view block = {});

// Answers "HTTP/1.1 500 Internal Server Error" with the seven header lines
// and a short text body naming the error code. Adds the bytes sent to
// bytes_sent. 0, or -1 when it could not be sent.
int send_server_error(ClientChannel& channel, std::int64_t& bytes_sent, int error);

}  // namespace bw
