#include "upload/receive_upload.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/arrival_record.h"
#include "http/content_length.h"
#include "http/protocol_answer.h"
#include "http/response.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "upload/batch_placement.h"
#include "upload/body_pump.h"
#include "upload/body_scanner.h"
#include "upload/download_directory.h"
#include "upload/multipart_fields.h"
#include "upload/part_header.h"
#include "upload/refusal_line.h"
#include "upload/resumable_answer_fields.h"
#include "upload/resumable_decisions.h"
#include "upload/transfer_display.h"
#include "upload/upload_file.h"
#include "upload/upload_texts.h"

namespace bw {
namespace {

struct UploadRequest {
    std::string_view boundary;
    std::int64_t content_length = 0;
};

int read_upload_request(const HeaderTable& headers, UploadRequest& request) {
    const int type = find_header(headers, "Content-Type");
    if (type < 0) return -1;
    if (boundary_from_content_type(headers[static_cast<std::size_t>(type)].value.data(), request.boundary) != 0) {
        return -1;
    }
    const ContentLength length = read_content_length(headers);
    if (length.fields == 0) return -1;
    request.content_length = length.number;
    return request.content_length < 0 ? -1 : 0;
}

// Receives until the channel holds the part header block, which must end
// within the first 2043 bytes of the body (and within the body). Returns the
// block length, the block still unread in the channel and sent the file name
// in it as the device sent it, or -1.
long read_part_header(ClientChannel& channel, std::int64_t content_length, std::string_view& sent) {
    const auto limit = static_cast<std::size_t>(std::min<std::int64_t>(content_length, kMaxPartHeaderLength));
    // Every round adds at least one byte, so the count of rounds is bounded.
    for (std::size_t round = 0; round <= kMaxPartHeaderLength; ++round) {
        const std::size_t available = std::min(channel_buffered(channel), limit);
        const long block = parse_part_header_sent(channel.buffer.data() + channel.begin, available, sent);
        if (block != 0) return block;
        if (available >= limit) return -1;
        if (channel_fill(channel) <= 0) return -1;
    }
    return -1;
}

// Where the file goes and under which name: the name's last part in the
// download directory, or with the batch's token its path inside the batch's
// folder. 0, or the status that refuses it (-1: nothing to answer).
int place_form_file(const HeaderTable& headers, std::uint32_t peer, std::string_view sent, const char* directory,
                    BatchPlacement& placement) {
    const int batch = find_header(headers, "Upload-Batch");
    if (batch >= 0) {
        // The batch's top folder is made inside the download directory.
        const int ensured = ensure_download_directory();
        if (ensured != 0) return status_of_refusal(ensured, 0);
        const std::string_view token(headers[static_cast<std::size_t>(batch)].value.data());
        return place_batch_file(token, peer, sent, directory, placement);
    }
    placement = BatchPlacement{};
    if (check_stored_name(sent, placement.name) != 0) {
        show_upload_refusal(UploadRefusal::kUnstorableName, sent, 0);
        return -1;
    }
    std::memcpy(placement.folder.data(), directory, std::strlen(directory));
    return 0;
}

// A file of a batch refused before its body was read: the reason, when
// there is one, goes back as the resumable creation's does.
int refuse_batch_file(ClientChannel& channel, int status, const BatchPlacement& placement,
                      std::int64_t& bytes_sent) {
    AnswerFields fields{};
    if (placement.refusal != nullptr) refused_name_fields(placement.refusal, fields);
    const int sent = send_bare_answer(channel, status, fields.data(), false, bytes_sent);
    return sent == 0 ? status : -1;
}

// Message 21 below the bar, then the visitor learns that nothing was stored;
// the service goes on with its next connection.
void refuse_unstorable(UploadProgress& progress, ClientChannel& channel, int error, std::int64_t& bytes_sent) {
    fail_transfer_display(progress, TransferFailure::kNotCreated, error);
    end_transfer_display(progress);
    send_server_error(channel, bytes_sent, error);
}

// The form's body behind the part header block, as the pump hands it over:
// the file part up to its first delimiter goes to the file, the rest is
// dropped, and the body must end with its closing delimiter.
struct FormBody {
    DelimiterScanner scanner;
    ClosingCheck closing;
    UploadFile* file = nullptr;
    std::uint64_t received = 0;
    std::uint64_t stored = 0;  // bytes of the file part written
};

int store_form_piece(void* context, char* piece, std::size_t count) {
    FormBody& body = *static_cast<FormBody*>(context);
    note_body_piece(body.closing, body.received, piece, count);
    body.received += count;
    const ScannedContent content = scan_piece(body.scanner, piece, count);
    if (content.length == 0) return 0;
    const int written = upload_file_append(*body.file, content.bytes, content.length);
    if (written == 0) body.stored += content.length;
    return written;
}

// Nothing of a broken or refused body stays behind, and its rows say why.
int discard_transfer(UploadProgress& progress, TransferFailure reason, int error, UploadFile& file) {
    fail_transfer_display(progress, reason, error);
    end_transfer_display(progress);
    upload_file_abandon(file);
    return -1;
}

// The page that says the file does not fit: how much room there is and how
// much it needs. Its status stays 500, as a refusal of the form's upload.
void send_no_room_page(ClientChannel& channel, const char* name, std::uint64_t free_bytes, std::uint64_t needed,
                       Theme theme, std::int64_t& bytes_sent) {
    ResolvedResource resource;
    if (resolve_page(resource, "no_room", theme) != 0) {
        send_server_error(channel, bytes_sent, kErrorDiskFull);
        return;
    }
    ResultText free_text{};
    ResultText needed_text{};
    format_size_text(free_text, free_bytes);
    format_size_text(needed_text, needed);
    const SuccessTexts texts{name, free_text.data(), needed_text.data(), {}};
    send_resource(channel, resource, &texts, bytes_sent, 500, nullptr);
}

}  // namespace

void answer_expect_continue(const HeaderTable& headers, ClientChannel& channel) {
    const int expect = find_header(headers, "Expect");
    if (expect < 0 || channel_buffered(channel) != 0) return;
    const std::string_view value(headers[static_cast<std::size_t>(expect)].value.data());
    constexpr std::string_view kContinue = "100-continue";
    if (value.size() != kContinue.size()) return;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
        if (c != kContinue[i]) return;
    }
    constexpr std::string_view kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
    channel_send(channel, kInterim.data(), kInterim.size());
}

int receive_upload(const HeaderTable& headers, std::uint32_t peer, ClientChannel& channel, UploadResult& result,
                   Theme theme, std::int64_t& bytes_sent) {
    UploadRequest request;
    if (read_upload_request(headers, request) != 0) return -1;
    answer_expect_continue(headers, channel);

    std::string_view sent;
    const long block = read_part_header(channel, request.content_length, sent);
    if (block <= 0) return -1;
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    // On the heap: a connection's thread has a small stack.
    const auto placement = std::make_unique<BatchPlacement>();
    // The name is read before the block leaves the channel's buffer.
    const int placed = place_form_file(headers, peer, sent, directory.data(), *placement);
    if (placed > 0) return refuse_batch_file(channel, placed, *placement, bytes_sent);
    if (placed != 0) return -1;
    const char* name = placement->name.data();
    const char* folder = placement->folder.data();

    const auto closing_length = static_cast<std::int64_t>(request.boundary.size() + 8);
    if (request.content_length < block + closing_length) return -1;
    channel_consume(channel, static_cast<std::size_t>(block));
    const auto body_length = static_cast<std::uint64_t>(request.content_length - block);

    std::uint64_t free_bytes = 0;
    // Nothing is received of a file the disk cannot hold.
    if (folder_free_bytes(directory.data(), free_bytes) == 0 && body_length > free_bytes) {
        show_upload_refusal(UploadRefusal::kNoRoom, name, body_length, free_bytes);
        send_no_room_page(channel, name, free_bytes, body_length, theme, bytes_sent);
        return -1;
    }

    UploadProgress progress;
    start_transfer_display(progress);

    const auto file = std::make_unique<UploadFile>();
    int error = ensure_download_directory(directory);
    if (error == 0) error = upload_file_create(*file, folder, name);
    if (error != 0) {
        refuse_unstorable(progress, channel, error, bytes_sent);
        return -1;
    }

    show_transfer_start(progress, name, body_length);
    const auto body = std::make_unique<FormBody>();
    start_delimiter_scan(body->scanner, request.boundary);
    start_closing_check(body->closing, request.boundary, body_length);
    body->file = file.get();
    const PumpOutcome pumped = pump_body(channel_body_source(channel), body_length,
                                         PieceStore{store_form_piece, body.get()}, progress);
    if (pumped.end == PumpEnd::kStoreFailed) {
        return discard_transfer(progress, TransferFailure::kWriteFailed, pumped.store_result, *file);
    }
    if (pumped.end != PumpEnd::kComplete) {
        return discard_transfer(progress, TransferFailure::kConnectionLost, 0, *file);
    }
    if (!body->scanner.found || !closing_delimiter_seen(body->closing)) {
        return discard_transfer(progress, TransferFailure::kMalformed, 0, *file);
    }

    finish_transfer_display(progress);
    FileName stored{};
    const int store_error = upload_file_commit(*file, folder, name, stored);
    if (store_error != 0) {
        // Not in place means not stored: the visitor sees the upload fail.
        fail_transfer_display(progress, TransferFailure::kStoreFailed, store_error);
        end_transfer_display(progress);
        return -1;
    }
    FileName shown{};
    stored_path_shown(directory.data(), folder, stored.data(), shown);
    if (std::strcmp(shown.data(), name) != 0) show_stored_name(progress, shown.data());
    end_transfer_display(progress);
    record_arrival(shown.data(), body->stored, channel.client_address.data());

    // A form's file comes in one request: its speed, like every speed shown,
    // is this run's bytes over this run's time.
    format_upload_result(progress, shown.data(), body->stored, result);
    send_upload_success(channel, result, theme, nullptr, bytes_sent);
    return 0;
}

void send_upload_success(ClientChannel& channel, const UploadResult& result, Theme theme,
                         const ResponseHeader* extra, std::int64_t& bytes_sent) {
    ResolvedResource resource;
    if (resolve_resource(resource, kRouteSuccess, theme) != 0) {
        send_server_error(channel, bytes_sent, kErrorPathNotFound);
        return;
    }
    const SuccessTexts texts = success_texts(result);
    send_resource(channel, resource, &texts, bytes_sent, 200, extra);
}

}  // namespace bw
