#pragma once
// Reception of one multipart upload into the download directory.

#include <cstdint>

#include "service/client_channel.h"
#include "http/http_request.h"
#include "http/routes.h"
#include "upload/upload_result.h"

namespace bw {

// Reads the body of a POST "/upload" from the channel (the bytes already
// buffered behind the request head first), stores the file part in the
// download directory and sends the success page. Returns 0 once the file is
// stored; -1 when nothing was stored: the upload was refused or broke off
// (nothing sent), or the file could not be created (message 21 shown and a
// 500 sent, counted in bytes_sent). The body is received within the
// channel's limit, which the caller sets (a body that stops moving breaks off
// the upload).
int receive_upload(const HeaderTable& headers, ClientChannel& channel,
                   UploadResult& result, Theme theme, std::int64_t& bytes_sent);

}  // namespace bw
