#pragma once
// Reception of one multipart upload into the download directory.

#include <cstdint>

#include "console/screen_cursor.h"
#include "http/client_channel.h"
#include "http/http_request.h"
#include "http/routes.h"
#include "upload/upload_result.h"

namespace bw {

// Reads the body of a POST "/upload" from the channel, stores the file part
// in the download directory and sends the success page. Returns 0 on success;
// -1 when the upload was refused or broke off (nothing stored, nothing sent).
int receive_upload(ScreenCursor& cursor, const HeaderTable& headers, ClientChannel& channel,
                   UploadResult& result, Theme theme, std::int64_t& bytes_sent);

}  // namespace bw
