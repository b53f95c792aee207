#pragma once
// What the requests of a resumable upload ask for, decided from their fields
// alone: which requests belong to the protocol, what a creation and an append
// will do (or the status that refuses them), and the status that answers a
// refusal of the table or the file system. Nothing here reads a connection,
// touches a file or draws on the screen: the handler does that with the plan.

#include <cstdint>
#include <optional>

#include "http/content_disposition.h"
#include "http/http_request.h"
#include "http/upload_fields.h"
#include "upload/part_header.h"
#include "upload/resumable_store.h"

namespace bw {

// What an append the client broke off (closed, or taken over by a later
// request) is logged with; it gets no answer.
inline constexpr int kStatusClientClosed = 499;

// One append of a request's body to an upload.
struct AppendPlan {
    UploadId id{};
    // Where the body's first byte goes, as the request says.
    std::uint64_t offset = 0;
    std::uint64_t content_length = 0;
    // The body is the upload's last: the file is stored once it has arrived.
    bool complete = false;
    // The whole upload's length, when known.
    std::optional<std::uint64_t> length;
    // The body comes with the request that creates the upload.
    bool creating = false;
};

// What a creation asks for: the name to store under and its first append
// (creating, with the length known so far). given is the name as the request
// sent it, for the line a refused name leaves on the screen.
struct CreationPlan {
    DispositionName given{};
    FileName name{};
    // The name was read but the PC cannot store a file under it.
    bool unstorable_name = false;
    AppendPlan append;
};

// The creation (POST /upload with Upload-Complete), OPTIONS /upload, and
// HEAD, PATCH or DELETE of an upload resource "/upload/...".
bool is_resumable_request(const HttpRequest& request, const HeaderTable& headers);

// A creation: one Content-Disposition with a file name the PC can store,
// Upload-Complete present, and a length (Upload-Length, else the body's of a
// complete upload) that agrees with the body. 0 with plan filled, or 400.
int plan_creation(const HeaderTable& headers, const UploadFields& fields, std::uint64_t content_length,
                  CreationPlan& plan);

// Nothing is stored of a file the disk cannot hold: 413 when the announced
// length is beyond the free bytes (when they are known), else 0.
int check_room(const AppendPlan& plan, std::optional<std::uint64_t> free_bytes);

// An append (PATCH of the upload id): Content-Type the partial-upload media
// type (else 415), Upload-Offset and Upload-Complete present (else 400); the last append
// tells the length by where it ends, which must agree with an Upload-Length
// it sends (else 400). 0 with plan filled.
int plan_append(const HeaderTable& headers, const UploadId& id, const UploadFields& fields,
                std::uint64_t content_length, AppendPlan& plan);

// The status that answers a refusal of the table (ResumableResult) or of the
// file system (platform/errors.h). A completed upload refuses a body as a
// bad request and anything else as gone.
int status_of_refusal(int result, std::uint64_t content_length);

}  // namespace bw
