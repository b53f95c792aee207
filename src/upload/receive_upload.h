#pragma once
// Reception of one multipart upload into the download directory.

#include <cstdint>

#include "transport/client_channel.h"
#include "http/http_request.h"
#include "http/response_headers.h"
#include "http/routes.h"
#include "upload/transfer_display.h"
#include "upload/upload_result.h"

namespace bw {

// Reads the body of a POST "/upload" from the channel (the bytes already
// buffered behind the request head first), stores the file part in the
// download directory and sends the success page. With the batch's token in
// Upload-Batch the part's file name is the file's path inside a folder the
// page sends, placed as that batch's other files are (from peer's address).
// Returns 0 once the file is stored; -1 when nothing was stored: the upload
// was refused or broke off (nothing sent), or the file could not be created
// (message 21 shown and a 500 sent, counted in bytes_sent); or the status
// sent when a file of a batch was refused before its body was read (the
// connection must end). The body is received within the channel's limit,
// which the caller sets (a body that stops moving breaks off the upload).
int receive_upload(const HeaderTable& headers, std::uint32_t peer, ClientChannel& channel, UploadResult& result,
                   Theme theme, std::int64_t& bytes_sent);

// Answers a stored upload with the success page showing result's texts, the
// extra fields, when given, among its header lines.
void send_upload_success(ClientChannel& channel, const UploadResult& result, Theme theme,
                         const ResponseHeader* extra, std::int64_t& bytes_sent);

// A client that asked to be told before sending a large body (curl does)
// would otherwise wait a second before every upload: "100 Continue" goes out
// when the request says "Expect: 100-continue" and no body byte is here yet.
void answer_expect_continue(const HeaderTable& headers, ClientChannel& channel);

}  // namespace bw
