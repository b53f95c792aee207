#pragma once
// The protocol's fields of each answer to a resumable upload request, in the
// order they are sent: Location, Upload-Complete, Upload-Offset,
// Upload-Length, Upload-Limit and Accept-Patch, as each answer needs them.

#include <array>
#include <cstdint>

#include "http/response_headers.h"
#include "upload/resumable_decisions.h"
#include "upload/resumable_store.h"

namespace bw {

// The fields an answer carries beyond the common ones; the first entry
// without a name ends them.
using AnswerFields = std::array<ResponseHeader, 8>;

// The interim answer (104) of a creation with a body: where to resume, before
// the body is on its way, and how long the upload is kept.
void interim_fields(const UploadId& id, std::uint64_t limit_ms, AnswerFields& fields);

// An append whose body arrived whole and that leaves the upload incomplete at
// offset; the creating one also tells where the upload is and its limit.
void partial_fields(const AppendPlan& plan, std::uint64_t offset, std::uint64_t limit_ms, AnswerFields& fields);

// The last append, with the success page.
void completed_fields(const AppendPlan& plan, AnswerFields& fields);

// An append the table refused before any byte: the stored offset when the
// request's was another or the upload is complete, which it then says.
void refused_append_fields(int result, std::uint64_t stored_offset, AnswerFields& fields);

// A creation refused for its name or path: why, in a few words the page shows
// (Upload-Refusal).
void refused_name_fields(const char* reason, AnswerFields& fields);

// HEAD of an upload: its offset, whether it is complete, its length when
// known and, while incomplete, how long it is kept.
void offset_fields(const UploadState& state, AnswerFields& fields);

// A creation refused for want of room: the most the PC can take now, as the
// limit's largest size, so the page can say how much room there is.
void no_room_fields(std::uint64_t free_bytes, AnswerFields& fields);

// OPTIONS /upload: the media type of an append and how long an upload is kept.
void options_fields(std::uint64_t limit_ms, AnswerFields& fields);

}  // namespace bw
