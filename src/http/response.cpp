#include "http/response.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "http/page_template.h"
#include "http/response_headers.h"
#include "platform/errors.h"
#include "platform/fs.h"

namespace bw {
namespace {

// Images go out in pieces of this size, so none is ever held whole.
constexpr std::size_t kImagePiece = 64 * 1024;
// Pages are read whole to be filled; a larger file is not a page.
constexpr std::uint64_t kLargestPage = 4 * 1024 * 1024;

bool send_counted(ClientChannel& channel, const char* bytes, std::size_t count, std::int64_t& bytes_sent) {
    if (channel_send(channel, bytes, count) != 0) {
        return false;
    }
    bytes_sent += static_cast<std::int64_t>(count);
    return true;
}

void begin_response(std::string& out, int status, std::string_view mime_type, std::uint64_t body_length,
                    bool keep_alive, const ResponseHeader* extra = nullptr) {
    ResponseHeaderBlock block{};
    build_header_block(block, mime_type, body_length, keep_alive);
    // The seven lines take the first entries; the extra ones follow them.
    for (std::size_t at = 7; extra != nullptr && extra->name != nullptr && at + 1 < block.size(); ++at, ++extra) {
        block[at] = *extra;
    }
    out += status_line(status);
    append_header_lines(out, block.data(), block.size());
}

// Answers 500 and gives back the code of the failure.
int answer_server_error(ClientChannel& channel, std::int64_t& bytes_sent, int error) {
    send_server_error(channel, bytes_sent, error);
    return error;
}

// Reads count bytes; 0, or the code of the failure (a file that ends early
// counts as a read fault).
int read_exactly(FileHandle file, char* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        int error = kErrorNone;
        const long got = file_read(file, into + done, count - done, &error);
        if (got <= 0) {
            return got < 0 && error != kErrorNone ? error : kErrorReadFault;
        }
        done += static_cast<std::size_t>(got);
    }
    return kErrorNone;
}

std::string_view page_name_of(const ResolvedResource& resource) {
    const std::string_view path(resource.path.data());
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int send_page(ClientChannel& channel, const ResolvedResource& resource, const SuccessTexts* upload,
              std::int64_t& bytes_sent, int status, FileHandle file, std::uint64_t size, bool keep_alive,
              const ResponseHeader* extra, std::string_view block) {
    if (size > kLargestPage) {
        file_close(file);
        return answer_server_error(channel, bytes_sent, kErrorNotEnoughMemory);
    }
    std::string page_text(static_cast<std::size_t>(size), '\0');
    const int read_error = read_exactly(file, page_text.data(), page_text.size());
    file_close(file);
    if (read_error != kErrorNone) {
        return answer_server_error(channel, bytes_sent, read_error);
    }

    ClockText time_text{};
    format_clock_time(time_text);
    std::string filled;
    if (fill_template(page_text, page_name_of(resource), upload, time_text, filled, block) != 0) {
        return answer_server_error(channel, bytes_sent, kErrorInvalidName);
    }

    // Status line, header lines and page leave in one send.
    std::string response;
    response.reserve(512 + filled.size());
    begin_response(response, status, resource.mime_type.data(), filled.size(), keep_alive, extra);
    response += filled;
    return send_counted(channel, response.data(), response.size(), bytes_sent) ? 0 : -1;
}

int send_image(ClientChannel& channel, const ResolvedResource& resource, std::int64_t& bytes_sent, int status,
               FileHandle file, std::uint64_t size, bool keep_alive) {
    std::string head;
    begin_response(head, status, resource.mime_type.data(), size, keep_alive);

    // The header block travels in the first piece with the start of the file.
    std::vector<char> piece(std::max(kImagePiece, head.size()));
    std::memcpy(piece.data(), head.data(), head.size());
    std::size_t used = head.size();
    std::uint64_t remaining = size;
    bool anything_sent = false;
    for (;;) {
        while (used < piece.size() && remaining > 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() - used, remaining));
            int error = kErrorNone;
            const long got = file_read(file, piece.data() + used, want, &error);
            if (got <= 0) {
                file_close(file);
                if (anything_sent) {
                    return -1;  // the client already has part of the image
                }
                return answer_server_error(channel, bytes_sent,
                                         got < 0 && error != kErrorNone ? error : kErrorReadFault);
            }
            used += static_cast<std::size_t>(got);
            remaining -= static_cast<std::uint64_t>(got);
        }
        if (!send_counted(channel, piece.data(), used, bytes_sent)) {
            file_close(file);
            return -1;
        }
        anything_sent = true;
        used = 0;
        if (remaining == 0) {
            file_close(file);
            return 1;
        }
    }
}

}  // namespace

int send_server_error(ClientChannel& channel, std::int64_t& bytes_sent, int error) {
    const std::string body = "The resource could not be read (error " + std::to_string(error) + ").\n";
    std::string response;
    begin_response(response, 500, "text/plain", body.size(), channel.transport.encrypted);
    response += body;
    return send_counted(channel, response.data(), response.size(), bytes_sent) ? 0 : -1;
}

int send_resource(ClientChannel& channel, const ResolvedResource& resource, const SuccessTexts* upload,
                  std::int64_t& bytes_sent, int status, const ResponseHeader* extra, std::string_view block) {
    const std::string_view mime_type(resource.mime_type.data());
    if (mime_type.empty()) {
        return kErrorInvalidParameter;  // theme and upload have no file
    }
    const bool keep_alive = channel.transport.encrypted;

    // The file is opened before anything goes out, so a missing file gets a
    // complete 500 answer instead of a bare status line.
    int error = kErrorNone;
    const FileHandle file = file_open_read(resource.path.data(), &error);
    if (file == kInvalidFile) {
        return answer_server_error(channel, bytes_sent, error != kErrorNone ? error : kErrorFileNotFound);
    }
    std::uint64_t size = 0;
    if (const int size_error = file_size(file, &size); size_error != kErrorNone) {
        file_close(file);
        return answer_server_error(channel, bytes_sent, size_error);
    }
    if (mime_type == "text/html") {
        return send_page(channel, resource, upload, bytes_sent, status, file, size, keep_alive, extra, block);
    }
    return send_image(channel, resource, bytes_sent, status, file, size, keep_alive);
}

}  // namespace bw
