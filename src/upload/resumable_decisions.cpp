/*
 * Turns a parsed request into a plan or a status. is_resumable_request picks out the protocol's
 * requests; plan_creation and plan_append check the fields and fill an AppendPlan, whose length
 * check_room weighs against the free space. Both reset the plan first and may leave it partly
 * filled on refusal, so its append counts only after 0.
 */
#include "upload/resumable_decisions.h"

#include <string_view>

#include "platform/errors.h"

namespace bw {
namespace {

// The view points into headers and must not outlive it; an absent header gives an empty view.
std::string_view header_value(const HeaderTable& headers, std::string_view name) {
    const int index = find_header(headers, name);
    return index < 0 ? std::string_view{} : std::string_view(headers[static_cast<std::size_t>(index)].value.data());
}

}  // namespace

bool is_resumable_request(const HttpRequest& request, const HeaderTable& headers) {
    const std::string_view method(request.method.data());
    const std::string_view target(request.target.data());
    if (target == "/upload") {
        return (method == "POST" && find_header(headers, "Upload-Complete") >= 0) || method == "OPTIONS";
    }
    return target.starts_with("/upload/") && (method == "HEAD" || method == "PATCH" || method == "DELETE");
}

int plan_creation(const HeaderTable& headers, const UploadFields& fields, std::uint64_t content_length,
                  CreationPlan& plan) {
    plan = CreationPlan{};
    if (count_headers(headers, "Content-Disposition") != 1 ||
        read_disposition_name(header_value(headers, "Content-Disposition"), plan.given) != 0) {
        return 400;
    }
    // Checked before the lengths, so unstorable_name is set even when those are wrong too.
    if (check_stored_name(plan.given.data(), plan.name) != 0) {
        plan.unstorable_name = true;
        return 400;
    }
    if (!fields.has_complete) return 400;
    if (fields.complete && fields.has_length && fields.length != content_length) return 400;
    std::optional<std::uint64_t> length;
    if (fields.has_length) length = fields.length;
    if (!length && fields.complete) length = content_length;
    // This matters for an incomplete creation, as a complete one has equal lengths by now:
    // Upload-Length 100 with a 150-byte body is refused.
    if (length && content_length > *length) return 400;

    AppendPlan& append = plan.append;
    append.content_length = content_length;
    append.complete = fields.complete;
    append.length = length;
    append.creating = true;
    return 0;
}

int check_room(const AppendPlan& plan, std::optional<std::uint64_t> free_bytes) {
    // An unknown length or free space passes, and so does an exact fit: with 1000 bytes free, 1000
    // gives 0 and 1001 gives 413.
    return plan.length && free_bytes && *plan.length > *free_bytes ? 413 : 0;
}

int plan_append(const HeaderTable& headers, const UploadId& id, const UploadFields& fields,
                std::uint64_t content_length, AppendPlan& plan) {
    plan = AppendPlan{};
    if (!is_partial_upload_type(header_value(headers, "Content-Type"))) return 415;
    if (!fields.has_offset || !fields.has_complete) return 400;
    plan.id = id;
    plan.offset = fields.offset;
    plan.content_length = content_length;
    plan.complete = fields.complete;
    if (fields.has_length) plan.length = fields.length;
    if (fields.complete) {
        // Offset 700 with a 300-byte body ends at 1000: an Upload-Length of 900 is refused, and a
        // missing one becomes 1000.
        const std::uint64_t end = fields.offset + content_length;
        if (plan.length && *plan.length != end) return 400;
        plan.length = end;
    }
    return 0;
}

int status_of_refusal(int result, std::uint64_t content_length) {
    // The table's codes are negative and the platform's positive, so one switch serves both.
    // Success has no case: 0 would come out as 500.
    switch (result) {
        case kResumableUnknown: return 404;
        case kResumableAddressFull: return 429;
        case kResumableStoreFull: return 503;
        case kResumableOffsetMismatch: return 409;
        case kResumableLengthExceeded: return 400;
        case kResumableLengthMismatch: return 400;
        case kResumableIncomplete: return 400;
        case kResumableSuperseded: return kStatusClientClosed;
        case kResumableBusy: return 503;
        case kResumableCompleted: return content_length > 0 ? 400 : 410;
        case kErrorDiskFull: return 507;
        case kErrorHandleDiskFull: return 507;
        default: return 500;
    }
}

}  // namespace bw
