/*
 * Builds the header fields that answer each kind of resumable upload request. Each public function
 * first empties the caller's array, so nothing of an earlier answer stays, then adds fields one by
 * one through add_field, so the order of its calls is the order of the entries. Booleans are
 * written as ?1 for true and ?0 for false.
 */
#include "upload/resumable_answer_fields.h"

#include <string>
#include <string_view>

#include "http/upload_resource.h"

namespace bw {
namespace {

void add_field(AnswerFields& fields, const char* name, std::string_view value) {
    // The first entry with a null name is taken, which keeps the used ones together at the front.
    // A field that finds no free entry is left out; the fullest answers here use four of the
    // eight.
    for (ResponseHeader& field : fields) {
        if (field.name != nullptr) continue;
        field.name = name;
        set_formatted_value(field, value);
        return;
    }
}

void add_number(AnswerFields& fields, const char* name, std::uint64_t value) {
    add_field(fields, name, std::to_string(value));
}

void add_location(AnswerFields& fields, const UploadId& id) {
    UploadResourceTarget target{};
    format_upload_resource_target(id, target);
    add_field(fields, "Location", target.data());
}

// Whole seconds, rounded down: a client that waits that long still finds
// the upload.
void add_limit(AnswerFields& fields, std::uint64_t limit_ms) {
    // 86400000 ms becomes max-age=86400, and anything under 1000 ms becomes max-age=0.
    add_field(fields, "Upload-Limit", "max-age=" + std::to_string(limit_ms / 1000));
}

}  // namespace

void refused_name_fields(const char* reason, AnswerFields& fields) {
    fields = AnswerFields{};
    add_field(fields, "Upload-Refusal", reason);
}

void interim_fields(const UploadId& id, std::uint64_t limit_ms, AnswerFields& fields) {
    fields = AnswerFields{};
    add_location(fields, id);
    add_limit(fields, limit_ms);
}

void partial_fields(const AppendPlan& plan, std::uint64_t offset, std::uint64_t limit_ms, AnswerFields& fields) {
    fields = AnswerFields{};
    if (plan.creating) add_location(fields, plan.id);
    add_field(fields, "Upload-Complete", "?0");
    add_number(fields, "Upload-Offset", offset);
    if (plan.creating) add_limit(fields, limit_ms);
}

void completed_fields(const AppendPlan& plan, AnswerFields& fields) {
    fields = AnswerFields{};
    add_field(fields, "Upload-Complete", "?1");
    if (plan.creating) add_location(fields, plan.id);
}

void refused_append_fields(int result, std::uint64_t stored_offset, AnswerFields& fields) {
    fields = AnswerFields{};
    // Other results leave the array empty: begin_append, for one, reports an unknown upload
    // without setting stored_offset.
    if (result == kResumableOffsetMismatch || result == kResumableCompleted) {
        add_number(fields, "Upload-Offset", stored_offset);
    }
    if (result == kResumableCompleted) add_field(fields, "Upload-Complete", "?1");
}

void offset_fields(const UploadState& state, AnswerFields& fields) {
    fields = AnswerFields{};
    add_number(fields, "Upload-Offset", state.offset);
    add_field(fields, "Upload-Complete", state.complete ? "?1" : "?0");
    if (state.length) add_number(fields, "Upload-Length", *state.length);
    // A completed upload gets no limit, although upload_state fills remaining_ms for it too.
    if (!state.complete) add_limit(fields, state.remaining_ms);
}

void no_room_fields(std::uint64_t free_bytes, AnswerFields& fields) {
    fields = AnswerFields{};
    // The field name is the one add_limit uses, here with a size in bytes: 5000000 free bytes give
    // max-size=5000000.
    add_field(fields, "Upload-Limit", "max-size=" + std::to_string(free_bytes));
}

void options_fields(std::uint64_t limit_ms, AnswerFields& fields) {
    fields = AnswerFields{};
    add_field(fields, "Accept-Patch", "application/partial-upload");
    add_limit(fields, limit_ms);
}

}  // namespace bw
