/*
 * Answers one posted text: checks the framing headers, reads the body whole, decodes its text
 * field, stores the note as a file and reports it on the console before the success page goes out.
 * The channel, headers, theme, byte count and the ends_connection flag travel in the caller's
 * TextExchange. Refusals made before the body is read set that flag, since the unread bytes would
 * otherwise be taken for the next request; later refusals leave it unset. A note is shown and
 * recorded as an arrival only once its file is committed.
 */
#include "app/text_requests.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/activity_board.h"
#include "console/arrival_record.h"
#include "console/escaped_text.h"
#include "http/content_length.h"
#include "http/response.h"
#include "platform/clock.h"
#include "upload/download_directory.h"
#include "upload/receive_upload.h"
#include "upload/text_note.h"
#include "upload/upload_file.h"
#include "upload/upload_texts.h"

namespace bw {
namespace {

int send_page(TextExchange& exchange, const char* page, int status) {
    ResolvedResource resource;
    if (resolve_page(resource, page, exchange.theme) != 0) return -1;
    const int sent = send_resource(exchange.channel, resource, nullptr, exchange.bytes_sent, status);
    return sent == 0 ? status : -1;
}

// The body whole, or false when the connection broke first.
bool read_body(ClientChannel& channel, char* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        // Waits on the connection only when nothing is buffered, so body bytes that came along
        // with the headers are used first.
        if (channel_buffered(channel) == 0 && channel_fill(channel) <= 0) return false;
        got += static_cast<std::size_t>(channel_receive(channel, into + got, count - got));
    }
    return true;
}

// "text: "first line"", escaped and cut to the row: what came is seen, and
// nothing in it is acted on.
void show_text_line(std::string_view text) {
    std::array<char, 1024> line{};
    constexpr std::string_view kPrefix = "text received: \"";
    // The prefix takes 16 cells and the closing quote one: a row of 80 leaves 63 for the text.
    const int cells = activity_line_cells() - static_cast<int>(kPrefix.size()) - 1;
    if (cells <= 0) return;
    std::memcpy(line.data(), kPrefix.data(), kPrefix.size());
    escape_for_screen(first_line(text), cells, line.data() + kPrefix.size(), line.size() - kPrefix.size() - 1);
    // The quote replaces the terminator; the last byte of the zeroed array, held back from the
    // escaping, still ends the string.
    line[std::strlen(line.data())] = '"';
    show_activity_text(line.data());
}

int store_text(std::string_view text, FileName& stored) {
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    const int ensured = ensure_download_directory(directory);
    if (ensured != 0) return ensured;
    FileName name{};
    text_file_name(local_time(unix_time_now()), name);
    UploadFile file;
    const int created = upload_file_create(file, directory.data(), name.data());
    if (created != 0) return created;
    // An empty text skips the append and is still committed, as an empty file.
    const int written = text.empty() ? 0 : upload_file_append(file, text.data(), text.size());
    if (written != 0) {
        upload_file_abandon(file);
        return written;
    }
    return upload_file_commit(file, directory.data(), name.data(), stored);
}

}  // namespace

int answer_text_request(TextExchange& exchange) {
    const ContentLength framing = read_content_length(exchange.headers);
    if (framing.transfer_encoding || framing.fields != 1 || !framing.digits_only || framing.number < 0) {
        exchange.ends_connection = true;
        return send_page(exchange, "erreur_404", 400);
    }
    const auto length = static_cast<std::uint64_t>(framing.number);
    if (length > kTextBodyMax) {
        exchange.ends_connection = true;
        return send_page(exchange, "text_too_long", 413);
    }
    // Sent only after the length was accepted, so a client that waits for it never sends a body
    // that is refused.
    answer_expect_continue(exchange.headers, exchange.channel);
    // On the heap: a connection's thread has a small stack.
    auto body = std::make_unique<std::array<char, kTextBodyMax>>();
    auto text = std::make_unique<TextBytes>();
    if (!read_body(exchange.channel, body->data(), static_cast<std::size_t>(length))) return -1;
    std::size_t text_length = 0;
    const int decoded =
        decode_text_field(std::string_view(body->data(), static_cast<std::size_t>(length)), *text, text_length);
    // The body has been read to its end here, so the connection can carry another request.
    if (decoded == kTextTooLong) return send_page(exchange, "text_too_long", 413);
    if (decoded != 0) return send_page(exchange, "erreur_404", 400);
    const std::string_view note(text->data(), text_length);

    FileName stored{};
    const std::uint64_t begun = monotonic_ms();
    const int result = store_text(note, stored);
    if (result != 0) {
        send_server_error(exchange.channel, exchange.bytes_sent, result);
        return 500;
    }
    show_text_line(note);
    record_arrival(stored.data(), text_length, exchange.channel.client_address.data());
    UploadResult page{};
    fill_upload_result(page, stored.data(), text_length, monotonic_ms() - begun);
    // Success is judged by the byte count: if the page added nothing to it, the connection counts
    // as broken, though the note is stored.
    const std::int64_t before = exchange.bytes_sent;
    send_upload_success(exchange.channel, page, exchange.theme, nullptr, exchange.bytes_sent);
    return exchange.bytes_sent > before ? 200 : -1;
}

}  // namespace bw
