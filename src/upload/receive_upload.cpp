#include "upload/receive_upload.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/arrival_record.h"
#include "upload/upload_registry.h"
#include "http/content_length.h"
#include "http/response.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "upload/body_scanner.h"
#include "upload/download_directory.h"
#include "upload/multipart_fields.h"
#include "upload/part_header.h"
#include "upload/refusal_line.h"
#include "upload/transfer_display.h"
#include "upload/upload_file.h"

namespace bw {
namespace {

// A piece is written once it is full (or the body is complete): a TLS record
// brings at most 16 KiB, and a write per record costs the filesystem more than
// the data does.
constexpr std::size_t kPieceSize = 128 * 1024;
// Written data is handed to the disk as it comes, so the final flush is short.
constexpr std::uint64_t kWritebackStep = 8ull * 1024 * 1024;

// Every upload has a body buffer of its own, on the heap: a connection's
// thread has a small stack.
using BodyBuffer = std::array<char, kScanHoldRoom + kPieceSize>;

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
// block length, the block still unread in the channel, or -1.
long read_part_header(ClientChannel& channel, std::int64_t content_length, FileName& name) {
    const auto limit = static_cast<std::size_t>(std::min<std::int64_t>(content_length, kMaxPartHeaderLength));
    // Every round adds at least one byte, so the count of rounds is bounded.
    for (std::size_t round = 0; round <= kMaxPartHeaderLength; ++round) {
        const std::size_t available = std::min(channel_buffered(channel), limit);
        const long block = parse_part_header(channel.buffer.data() + channel.begin, available, name);
        if (block != 0) return block;
        if (available >= limit) return -1;
        if (channel_fill(channel) <= 0) return -1;
    }
    return -1;
}

// Message 21 below the bar, then the visitor learns that nothing was stored;
// the service goes on with its next connection.
void refuse_unstorable(UploadProgress& progress, ClientChannel& channel, int error, std::int64_t& bytes_sent) {
    fail_transfer_display(progress, TransferFailure::kNotCreated, error);
    end_transfer_display(progress);
    send_server_error(channel, bytes_sent, error);
}

struct BodyOutcome {
    bool complete = false;     // the whole body arrived and is well formed
    std::uint64_t stored = 0;  // bytes of the file part written
    TransferFailure failure = TransferFailure::kMalformed;  // why it is not complete
    int error = 0;
};

// Streams the body behind the part header block into the file: the file part
// up to its first delimiter, the rest read and dropped. The piece that
// completes the body is not counted by the display.
BodyOutcome receive_body(ClientChannel& channel, FileHandle file, const UploadRequest& request,
                         std::uint64_t body_length, UploadProgress& progress, char* buffer) {
    DelimiterScanner scanner;
    start_delimiter_scan(scanner, request.boundary);
    ClosingCheck closing;
    start_closing_check(closing, request.boundary, body_length);

    BodyOutcome outcome;
    std::uint64_t received = 0;
    std::uint64_t writeback_from = 0;
    char* piece = buffer + kScanHoldRoom;
    while (received < body_length) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, body_length - received));
        std::size_t size = 0;
        while (size < wanted) {
            const long count = channel_receive(channel, piece + size, wanted - size);
            if (count <= 0) {
                outcome.failure = TransferFailure::kConnectionLost;
                return outcome;
            }
            size += static_cast<std::size_t>(count);
            note_transfer_bytes(progress);
        }
        note_body_piece(closing, received, piece, size);
        received += size;

        const ScannedContent content = scan_piece(scanner, piece, size);
        if (content.length > 0) {
            if (file_write(file, content.bytes, content.length, &outcome.error) < 0) {
                outcome.failure = TransferFailure::kWriteFailed;
                return outcome;
            }
            outcome.stored += content.length;
            if (outcome.stored - writeback_from >= kWritebackStep) {
                file_start_writeback(file, writeback_from, outcome.stored - writeback_from);
                writeback_from = outcome.stored;
            }
        }
        if (received < body_length) update_transfer_display(progress, size);
    }
    outcome.complete = scanner.found && closing_delimiter_seen(closing);
    return outcome;
}

// Nothing of a broken or refused body stays behind, and its rows say why.
int discard_transfer(UploadProgress& progress, TransferFailure reason, int error, UploadFileSlot& slot,
                     FileHandle file, const char* temp_path) {
    fail_transfer_display(progress, reason, error);
    end_transfer_display(progress);
    // The handle leaves the slot first, so a stop never closes it a second time.
    set_upload_file(slot, kInvalidFile, temp_path);
    file_close(file);
    file_delete(temp_path);
    unregister_upload_file(slot);
    return -1;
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

int receive_upload(const HeaderTable& headers, ClientChannel& channel,
                   UploadResult& result, Theme theme, std::int64_t& bytes_sent) {
    UploadRequest request;
    if (read_upload_request(headers, request) != 0) return -1;
    answer_expect_continue(headers, channel);

    FileName name{};
    const long block = read_part_header(channel, request.content_length, name);
    if (block <= 0) {
        // A whole part header whose name the PC cannot store a file under.
        std::string_view sent;
        const std::size_t within = std::min<std::size_t>(channel_buffered(channel),
                                                         static_cast<std::size_t>(std::min<std::int64_t>(
                                                             request.content_length, kMaxPartHeaderLength)));
        if (block < 0 && part_header_sent_name(channel.buffer.data() + channel.begin, within, sent)) {
            show_upload_refusal(UploadRefusal::kUnstorableName, sent, 0);
        }
        return -1;
    }
    const auto closing_length = static_cast<std::int64_t>(request.boundary.size() + 8);
    if (request.content_length < block + closing_length) return -1;
    channel_consume(channel, static_cast<std::size_t>(block));
    const auto body_length = static_cast<std::uint64_t>(request.content_length - block);

    std::array<char, 1024> directory{};
    get_download_directory(directory);
    std::uint64_t free_bytes = 0;
    // Nothing is received of a file the disk cannot hold.
    if (folder_free_bytes(directory.data(), free_bytes) == 0 && body_length > free_bytes) {
        show_upload_refusal(UploadRefusal::kNoRoom, name.data(), body_length);
        send_server_error(channel, bytes_sent, kErrorDiskFull);
        return -1;
    }

    UploadProgress progress;
    start_transfer_display(progress);

    UploadPath temp_path{};
    // Recorded before the file exists, so that a stop arriving in between
    // still finds it.
    UploadFileSlot slot;
    register_upload_file(slot);
    int error = ensure_download_directory();
    const FileHandle file =
        error == 0 ? create_upload_file(directory.data(), name.data(), temp_path, &error) : kInvalidFile;
    if (file == kInvalidFile) {
        unregister_upload_file(slot);
        refuse_unstorable(progress, channel, error, bytes_sent);
        return -1;
    }
    set_upload_file(slot, file, temp_path.data());

    show_transfer_start(progress, name.data(), body_length);
    const auto buffer = std::make_unique<BodyBuffer>();
    const BodyOutcome body = receive_body(channel, file, request, body_length, progress, buffer->data());
    if (!body.complete) return discard_transfer(progress, body.failure, body.error, slot, file, temp_path.data());

    finish_transfer_display(progress);
    // Success means the file is on disk.
    const int synced = file_sync(file);
    if (synced != 0) {
        return discard_transfer(progress, TransferFailure::kStoreFailed, synced, slot, file, temp_path.data());
    }
    set_upload_file(slot, kInvalidFile, temp_path.data());
    file_close(file);

    FileName stored{};
    const int store_error = store_upload_file(temp_path.data(), directory.data(), name.data(), stored);
    if (store_error != 0) {
        // Not in place means not stored: the visitor sees the upload fail.
        fail_transfer_display(progress, TransferFailure::kStoreFailed, store_error);
        end_transfer_display(progress);
        file_delete(temp_path.data());
        unregister_upload_file(slot);
        return -1;
    }
    unregister_upload_file(slot);
    if (std::strcmp(stored.data(), name.data()) != 0) show_stored_name(progress, stored.data());
    end_transfer_display(progress);
    record_arrival(stored.data(), body.stored, channel.client_address.data());

    format_upload_result(progress, stored.data(), body.stored, result);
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
