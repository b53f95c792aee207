#include "app/resumable_requests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "console/arrival_record.h"
#include "http/content_length.h"
#include "http/protocol_answer.h"
#include "http/upload_fields.h"
#include "http/upload_resource.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "upload/batch_placement.h"
#include "upload/body_pump.h"
#include "upload/download_directory.h"
#include "upload/part_header.h"
#include "upload/receive_upload.h"
#include "upload/refusal_line.h"
#include "upload/resumable_answer_fields.h"
#include "upload/resumable_decisions.h"
#include "upload/resumable_store.h"
#include "upload/transfer_display.h"
#include "upload/upload_texts.h"

namespace bw {
namespace {

// A body length beyond this many digits is no length the program can store.
constexpr std::size_t kLengthDigitsMax = 15;

constexpr int kStatusTooSlow = 408;

int answer(ResumableExchange& exchange, int status, const AnswerFields* fields = nullptr) {
    const bool keep_alive = exchange.keep_alive && !exchange.ends_connection;
    const int sent = send_bare_answer(exchange.channel, status, fields != nullptr ? fields->data() : nullptr,
                                      keep_alive, exchange.bytes_sent);
    return sent == 0 ? status : -1;
}

// Refuses a request whose body, if it has one, stays unread.
int refuse(ResumableExchange& exchange, int status, std::uint64_t content_length,
           const AnswerFields* fields = nullptr) {
    if (content_length > 0) exchange.ends_connection = true;
    return answer(exchange, status, fields);
}

// The body's length from Content-Length: only digits. 0 with length filled
// (0 without the field), or the status that refuses the request: 411 for a
// body framed otherwise, 400 for a length that is no number.
int read_body_length(const HeaderTable& headers, std::uint64_t& length) {
    length = 0;
    const ContentLength framing = read_content_length(headers);
    if (framing.transfer_encoding) return 411;
    if (framing.fields == 0) return 0;
    if (framing.fields > 1 || !framing.digits_only || framing.value.size() > kLengthDigitsMax) return 400;
    length = static_cast<std::uint64_t>(framing.number);
    return 0;
}

// The pump hands each piece to the append that holds the upload.
int append_piece(void* context, char* piece, std::size_t count) {
    return append_bytes(resumable_store(), *static_cast<AppendLease*>(context), piece, count);
}

// A broken append keeps its bytes; its rows say why it stopped.
int pause_append(ResumableExchange& exchange, const AppendLease& lease, UploadProgress& progress,
                 TransferFailure reason, int error, int status) {
    end_append(resumable_store(), lease, false);
    fail_transfer_display(progress, reason, error);
    end_transfer_display(progress);
    exchange.ends_connection = true;
    return status;
}

// The answer to an append whose body arrived whole and that leaves the upload
// incomplete.
int answer_partial(ResumableExchange& exchange, const AppendPlan& plan, std::uint64_t offset) {
    AnswerFields fields{};
    partial_fields(plan, offset, resumable_store().idle_limit_ms, fields);
    return answer(exchange, plan.creating ? 201 : 204, &fields);
}

// The last append: the file flushed and stored under its name, and the
// success page of a form upload as the answer.
int finish_upload(ResumableExchange& exchange, const AppendPlan& plan, const AppendLease& lease,
                  UploadProgress& progress) {
    FileName stored{};
    std::uint64_t size = 0;
    std::uint64_t sending_ms = 0;
    UploadRun run;
    UploadPath folder{};
    const int completed = complete_upload(resumable_store(), lease, stored, size, sending_ms, &run, &folder);
    if (completed == kResumableSuperseded) {
        return pause_append(exchange, lease, progress, TransferFailure::kPaused, 0, kStatusClientClosed);
    }
    if (completed != 0) {
        fail_transfer_display(progress, completed > 0 ? TransferFailure::kStoreFailed : TransferFailure::kLengthBroken,
                              completed > 0 ? completed : 0);
        end_transfer_display(progress);
        return answer(exchange, status_of_refusal(completed, 0));
    }
    finish_transfer_display(progress);
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    FileName shown{};
    stored_path_shown(directory.data(), folder.data(), stored.data(), shown);
    if (std::strcmp(shown.data(), lease.name.data()) != 0) show_stored_name(progress, shown.data());
    end_transfer_display(progress);
    record_arrival(shown.data(), size, exchange.channel.client_address.data());
    AnswerFields fields{};
    completed_fields(plan, fields);
    // The duration: the time all its appends took, pauses left out. The
    // speed: this run's bytes over this run's time, as the page and the
    // console measure it, so a resumed file's earlier bytes do not inflate it.
    UploadResult result{};
    fill_upload_result(result, shown.data(), size, sending_ms);
    format_speed_text(result.speed_text, run.bytes, run.ms);
    const std::int64_t before = exchange.bytes_sent;
    send_upload_success(exchange.channel, result, exchange.theme, fields.data(), exchange.bytes_sent);
    return exchange.bytes_sent > before ? 200 : -1;
}

// Appends the request's body at the plan's offset: every piece that arrived
// is stored before a cut is reported, so a cut keeps all of them.
int run_append(ResumableExchange& exchange, const AppendPlan& plan) {
    ResumableStore& store = resumable_store();
    AppendRequest request;
    request.offset = plan.offset;
    request.content_length = plan.content_length;
    request.length = plan.length;
    AppendLease lease;
    std::uint64_t stored_offset = 0;
    const int begun = begin_append(store, plan.id, exchange.peer, request, lease, stored_offset);
    if (begun != 0) {
        AnswerFields fields{};
        refused_append_fields(begun, stored_offset, fields);
        return refuse(exchange, status_of_refusal(begun, plan.content_length), plan.content_length, &fields);
    }
    answer_expect_continue(exchange.headers, exchange.channel);

    UploadProgress progress;
    start_transfer_display(progress);
    show_transfer_resume(progress, lease.name.data(), lease.length.value_or(0), lease.offset);
    const PumpOutcome pumped = pump_body(channel_body_source(exchange.channel), plan.content_length,
                                         PieceStore{append_piece, &lease}, progress);
    if (pumped.end == PumpEnd::kStoreFailed) {
        const int appended = pumped.store_result;
        if (appended == kResumableSuperseded) {
            return pause_append(exchange, lease, progress, TransferFailure::kPaused, 0, kStatusClientClosed);
        }
        const TransferFailure reason =
            appended == kResumableLengthExceeded ? TransferFailure::kLengthBroken : TransferFailure::kWriteFailed;
        pause_append(exchange, lease, progress, reason, appended > 0 ? appended : 0, 0);
        return answer(exchange, status_of_refusal(appended, plan.content_length));
    }
    if (pumped.end != PumpEnd::kComplete) {
        return pause_append(exchange, lease, progress, TransferFailure::kPaused, 0,
                            pumped.end == PumpEnd::kClosed ? kStatusClientClosed : kStatusTooSlow);
    }
    if (plan.complete) return finish_upload(exchange, plan, lease, progress);
    end_append(store, lease);
    end_transfer_display(progress);
    return answer_partial(exchange, plan, lease.offset);
}

// A file of a folder the page sends: placed as a form's file of the batch
// is, or refused with the reason the page shows.
int place_in_batch(ResumableExchange& exchange, std::string_view token, CreationPlan& creation,
                   const char* directory, UploadPath& folder, std::uint64_t content_length) {
    BatchPlacement placement;
    const int placed = place_batch_file(token, exchange.peer, creation.given.data(), directory, placement);
    if (placed != 0) {
        AnswerFields fields{};
        if (placement.refusal != nullptr) refused_name_fields(placement.refusal, fields);
        return refuse(exchange, placed, content_length, &fields);
    }
    folder = placement.folder;
    creation.name = placement.name;
    return 0;
}

// POST /upload with Upload-Complete: the upload made, and the body, if any,
// appended as its first bytes. With Upload-Batch its name is a path inside a
// folder the page sends.
int create_upload(ResumableExchange& exchange, const UploadFields& fields, std::uint64_t content_length) {
    CreationPlan creation;
    const int planned = plan_creation(exchange.headers, fields, content_length, creation);
    const int batch_field = find_header(exchange.headers, "Upload-Batch");
    if (planned != 0 && !(batch_field >= 0 && creation.unstorable_name)) {
        if (creation.unstorable_name) show_upload_refusal(UploadRefusal::kUnstorableName, creation.given.data(), 0);
        return refuse(exchange, planned, content_length);
    }
    AppendPlan& plan = creation.append;
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    const int ensured = ensure_download_directory(directory);
    if (ensured != 0) return refuse(exchange, status_of_refusal(ensured, 0), content_length);
    UploadPath folder{};
    std::memcpy(folder.data(), directory.data(), folder.size());
    if (batch_field >= 0) {
        const std::string_view token(exchange.headers[static_cast<std::size_t>(batch_field)].value.data());
        const int placed = place_in_batch(exchange, token, creation, directory.data(), folder, content_length);
        if (placed != 0) return placed;
        // The name's last part was refused alone; the path check passed it.
        if (planned != 0) return refuse(exchange, planned, content_length);
    }
    std::uint64_t free_bytes = 0;
    std::optional<std::uint64_t> room;
    if (plan.length && folder_free_bytes(directory.data(), free_bytes) == 0) room = free_bytes;
    const int fits = check_room(plan, room);
    if (fits != 0) {
        show_upload_refusal(UploadRefusal::kNoRoom, creation.name.data(), plan.length.value_or(0), free_bytes);
        AnswerFields fields{};
        no_room_fields(free_bytes, fields);
        return refuse(exchange, fits, content_length, &fields);
    }
    const int created = create_resumable_upload(resumable_store(), folder.data(), exchange.peer,
                                                creation.name.data(), plan.length, plan.id);
    if (created != 0) return refuse(exchange, status_of_refusal(created, 0), content_length);

    if (content_length > 0) {
        AnswerFields interim{};
        interim_fields(plan.id, resumable_store().idle_limit_ms, interim);
        if (send_interim_answer(exchange.channel, 104, interim.data(), exchange.bytes_sent) != 0) return -1;
    }
    return run_append(exchange, plan);
}

int append_to_upload(ResumableExchange& exchange, const UploadId& id, const UploadFields& fields,
                     std::uint64_t content_length) {
    AppendPlan plan;
    const int planned = plan_append(exchange.headers, id, fields, content_length, plan);
    if (planned != 0) return refuse(exchange, planned, content_length);
    return run_append(exchange, plan);
}

int answer_offset(ResumableExchange& exchange, const UploadId& id) {
    UploadState state;
    const int known = upload_state(resumable_store(), id, exchange.peer, state);
    if (known != 0) return answer(exchange, status_of_refusal(known, 0));
    AnswerFields fields{};
    offset_fields(state, fields);
    return answer(exchange, 204, &fields);
}

int answer_options(ResumableExchange& exchange) {
    AnswerFields fields{};
    options_fields(resumable_store().idle_limit_ms, fields);
    return answer(exchange, 204, &fields);
}

}  // namespace

int answer_resumable_request(ResumableExchange& exchange) {
    const std::string_view method(exchange.request.method.data());
    std::uint64_t content_length = 0;
    const int framing = read_body_length(exchange.headers, content_length);
    if (framing != 0) {
        exchange.ends_connection = true;
        return answer(exchange, framing);
    }
    UploadFields fields;
    if (read_upload_fields(exchange.headers, fields) != 0) return refuse(exchange, 400, content_length);
    if (method == "OPTIONS") {
        if (content_length > 0) exchange.ends_connection = true;
        return answer_options(exchange);
    }
    if (method == "POST") return create_upload(exchange, fields, content_length);

    UploadId id{};
    if (parse_upload_resource_target(exchange.request.target.data(), id) != 0) {
        return refuse(exchange, 404, content_length);
    }
    if (method == "PATCH") return append_to_upload(exchange, id, fields, content_length);
    // HEAD and DELETE carry no body the program reads.
    if (content_length > 0) exchange.ends_connection = true;
    if (method == "HEAD") return answer_offset(exchange, id);
    const int cancelled = cancel_upload(resumable_store(), id, exchange.peer);
    return answer(exchange, cancelled == 0 ? 204 : status_of_refusal(cancelled, 0));
}

}  // namespace bw
