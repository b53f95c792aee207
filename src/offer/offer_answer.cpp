/*
 * Answers requests for the offered files: the list as a page or as JSON, and the download of one
 * offer, whole or as a byte range. answer_offer_request chooses by the target's path and relies on
 * is_offer_target having accepted that target, since its last branch cuts off the "/files/" prefix
 * without testing for it. Heads are built as text, extended with extra lines and sent through
 * send_counted, which keeps the exchange's byte total. A download sends its head first and then
 * the file in pieces, adding to the same total and moving the transfer display.
 */
#include "offer/offer_answer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "http/attachment_name.h"
#include "http/byte_range.h"
#include "http/entity_tag.h"
#include "http/http_date.h"
#include "http/response.h"
#include "http/response_headers.h"
#include "http/serve_route.h"
#include "offer/offer_list.h"
#include "offer/offer_pages.h"
#include "platform/fs.h"
#include "upload/transfer_display.h"

namespace bw {
namespace {

constexpr std::string_view kFilesPrefix = "/files/";
// The file goes to a secure connection in pieces of this size, each read
// into memory and sent as TLS records.
constexpr std::size_t kSecurePiece = 64 * 1024;
// A plain connection is handed the file in pieces of this size, so the bar
// moves while it goes.
constexpr std::size_t kPlainPiece = 1024 * 1024;

// Without a "?" find returns npos, and substr then keeps the whole target.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

bool send_counted(OfferExchange& exchange, std::string_view bytes) {
    // A failed send adds nothing to the total.
    if (channel_send(exchange.channel, bytes.data(), bytes.size()) != 0) return false;
    exchange.bytes_sent += static_cast<std::int64_t>(bytes.size());
    return true;
}

// The seven lines every answer has, with its extra lines behind them.
void begin_answer(std::string& out, int status, std::string_view mime_type, std::uint64_t length, bool keep_alive) {
    ResponseHeaderBlock block{};
    build_header_block(block, mime_type, length, keep_alive);
    out += status_line(status);
    append_header_lines(out, block.data(), block.size());
    // Drops the "\r\n" of the blank line that ends the block; each caller therefore has to append
    // its own "\r\n" after its extra lines.
    out.resize(out.size() - 2);  // the blank line comes after the extra lines
}

int send_generated(OfferExchange& exchange, std::string_view mime_type, const std::string& body) {
    std::string answer;
    // The length given is the body's even when head_only is set, so the head is the same with and
    // without the body.
    begin_answer(answer, 200, mime_type, body.size(), exchange.channel.transport.encrypted);
    answer += "\r\n";
    if (!exchange.head_only) answer += body;
    return send_counted(exchange, answer) ? 200 : -1;
}

int send_files_page(OfferExchange& exchange) {
    // The theme is read from the cookie first because both the page and the error page below are
    // chosen by it.
    theme_from_cookie(exchange.headers, exchange.theme);
    std::string list;
    format_files_list(offer_list(), list);
    ResolvedResource resource{};
    if (resolve_page(resource, "files", exchange.theme) != 0) return send_error_page(exchange.channel, exchange.headers, exchange.theme, exchange.bytes_sent, 500);
    const int sent = send_resource(exchange.channel, resource, nullptr, exchange.bytes_sent, 200, nullptr, list);
    if (sent == 0) return 200;
    // -1 is passed on as it is; any other failure counts as status 500.
    return sent == -1 ? -1 : 500;
}

// A short text answer: the refusals of a download.
int send_refusal(OfferExchange& exchange, int status, std::string_view body, std::string_view extra_lines = {}) {
    std::string answer;
    begin_answer(answer, status, "text/plain; charset=utf-8", body.size(), exchange.channel.transport.encrypted);
    answer += extra_lines;
    answer += "\r\n";
    if (!exchange.head_only) answer += body;
    return send_counted(exchange, answer) ? status : -1;
}

bool same_version(const FileVersion& a, const FileVersion& b) {
    // Device and file id tell apart a file that was replaced by another of the same size and
    // modification time.
    return a.size == b.size && a.modified_ns == b.modified_ns && a.device == b.device && a.file_id == b.file_id;
}

// The file as it stands now; false when it cannot be told or is no regular file.
bool version_of(FileHandle file, FileVersion& version) {
    FileIdentity identity{};
    // The identity is taken from the open handle, not from the path, so it describes the very file
    // that will be read.
    if (file_identity(file, identity) != 0 || !identity.regular) return false;
    version = FileVersion{identity.size, identity.modified_ns, identity.device, identity.file_id};
    return true;
}

// Reads count bytes from offset and sends them through the channel (the
// secure service's TLS session). The bytes sent, short when the file or the
// connection failed.
std::uint64_t send_through_channel(OfferExchange& exchange, FileHandle file, std::uint64_t offset,
                                   std::uint64_t count, UploadProgress& progress) {
    std::vector<char> piece(kSecurePiece);
    if (file_seek(file, offset) != 0) return 0;
    std::uint64_t done = 0;
    while (done < count) {
        // The remainder limits the last piece, so nothing behind a range's end is sent: 100000
        // bytes go as 65536 and then 34464.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), count - done));
        const long got = file_read(file, piece.data(), want);
        if (got <= 0) break;
        if (channel_send(exchange.channel, piece.data(), static_cast<std::size_t>(got)) != 0) break;
        // A piece counts only once it has been sent, so the caller can compare the result with the
        // length it announced.
        done += static_cast<std::uint64_t>(got);
        exchange.bytes_sent += got;
        note_transfer_bytes(progress);
        update_transfer_display(progress, static_cast<std::uint64_t>(got));
    }
    return done;
}

// Hands the file to the socket straight from the file (the plain service).
std::uint64_t send_straight(OfferExchange& exchange, FileHandle file, std::uint64_t offset, std::uint64_t count,
                            UploadProgress& progress) {
    std::uint64_t done = 0;
    while (done < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPlainPiece, count - done));
        // The position is given with each call, so no seek is needed, and when fewer bytes than
        // wanted went the next round goes on right behind them.
        const long long sent = net_send_file(exchange.channel.socket, file, offset + done, want);
        if (sent <= 0) break;
        done += static_cast<std::uint64_t>(sent);
        exchange.bytes_sent += sent;
        note_transfer_bytes(progress);
        update_transfer_display(progress, static_cast<std::uint64_t>(sent));
    }
    return done;
}

// Opens the offered file, checks that it is still the one offered, settles the range, then sends
// head and content. Returns 200 or 206 when the answer went out completely, 410 or 416 for a
// refusal, and -1 when sending failed or the content came up short. Each way out closes the file
// once it has been opened.
int send_download(OfferExchange& exchange, const Offer& offer) {
    int error = 0;
    const FileHandle file = file_open_read(offer.path.data(), &error);
    FileVersion now{};
    // The check comes after the open, so a file swapped in before it is noticed.
    const bool present = file != kInvalidFile && version_of(file, now);
    if (!present || !same_version(now, offer.version)) {
        // Never half the old file and half the new one: the user offers it again.
        if (file != kInvalidFile) file_close(file);
        return send_refusal(exchange, 410, "This file changed or went away on the PC since it was offered.\n");
    }
    const std::uint64_t size = now.size;
    EntityTagText tag{};
    format_entity_tag(now, tag);
    HttpDateText modified{};
    // Nanoseconds become whole seconds, the finest step an HTTP date can show.
    format_http_date_of(now.modified_ns / 1'000'000'000, modified);

    // Both ends are inclusive. An empty file has no last byte, and 0 - 1 would wrap to a huge
    // unsigned number, so it gets 0 to 0 and is told apart by its size later.
    ByteRange range{0, size == 0 ? 0 : size - 1};
    int answer = kRangeWhole;
    const int range_field = find_header(exchange.headers, "Range");
    if (range_field >= 0) {
        const int if_range = find_header(exchange.headers, "If-Range");
        // A Range line counts only without an If-Range line or with one that matches the present
        // tag or date. Otherwise the whole file goes with 200, so a client resuming an older
        // version does not join two different files.
        const bool current =
            if_range < 0 || if_range_matches(exchange.headers[static_cast<std::size_t>(if_range)].value.data(),
                                             tag.data(), modified.data());
        if (current) answer = read_byte_range(exchange.headers[static_cast<std::size_t>(range_field)].value.data(), size, range);
        // Sets the full range again, whatever read_byte_range left in it.
        if (answer == kRangeWhole) range = ByteRange{0, size == 0 ? 0 : size - 1};
    }
    if (answer == kRangeUnsatisfiable) {
        file_close(file);
        ContentRangeText content_range{};
        format_unsatisfied_range(size, content_range);
        // The extra line tells the client the file's size, from which it can ask for a range that
        // exists.
        return send_refusal(exchange, 416, "", std::string("Content-Range: ") + content_range.data() + "\r\n");
    }
    // Bytes 0 to 499 are 499 - 0 + 1 = 500 bytes. The same sum would give 1 for an empty file,
    // hence the separate case.
    const std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    const int status = answer == kRangePart ? 206 : 200;

    std::string head;
    // The length is that of the part being sent; the full size appears only in the Content-Range
    // line of a 206.
    begin_answer(head, status, "application/octet-stream", length, exchange.channel.transport.encrypted);
    std::string disposition;
    format_attachment_disposition(offer.name.data(), disposition);
    head += "Accept-Ranges: bytes\r\nLast-Modified: ";
    head += modified.data();
    head += "\r\nETag: ";
    head += tag.data();
    head += "\r\nContent-Disposition: ";
    head += disposition;
    // nosniff keeps a browser from guessing another type from the file's content.
    head += "\r\nX-Content-Type-Options: nosniff\r\n";
    if (status == 206) {
        ContentRangeText content_range{};
        format_content_range(range, size, content_range);
        head += "Content-Range: ";
        head += content_range.data();
        head += "\r\n";
    }
    head += "\r\n";
    // Once the head is out the status is settled, so failures from here on can only be reported as
    // -1.
    if (!send_counted(exchange, head)) {
        file_close(file);
        return -1;
    }
    // Nothing is left to send for a head-only request or an empty file, so the transfer display is
    // never started.
    if (exchange.head_only || length == 0) {
        file_close(file);
        return status;
    }

    // The file stays open while it goes, so a file replaced meanwhile under
    // its name does not mix into it.
    auto progress = std::make_unique<UploadProgress>();
    progress->sending = true;
    start_transfer_display(*progress);
    show_transfer_start(*progress, offer.name.data(), length);
    const std::uint64_t sent = exchange.channel.transport.encrypted
                                   ? send_through_channel(exchange, file, range.first, length, *progress)
                                   : send_straight(exchange, file, range.first, length, *progress);
    file_close(file);
    // The head has promised length bytes, so a shortfall cannot be turned into an error answer. A
    // read failure and a lost connection both end here and are displayed alike.
    if (sent < length) {
        fail_transfer_display(*progress, TransferFailure::kConnectionLost, 0);
        end_transfer_display(*progress);
        return -1;
    }
    finish_transfer_display(*progress);
    end_transfer_display(*progress);
    return status;
}

int answer_download(OfferExchange& exchange, std::string_view id) {
    Offer offer{};
    // An id that matches no offer gets the 404 page; the id is only looked up in the list, never
    // used as a path.
    if (!find_offer(offer_list(), id, offer)) {
        return send_error_page(exchange.channel, exchange.headers, exchange.theme, exchange.bytes_sent, 404);
    }
    return send_download(exchange, offer);
}

}  // namespace

bool is_offer_target(std::string_view target) {
    const std::string_view path = path_of(target);
    // The prefix ends with a slash, so "/filesystem" is not taken, while "/files/" alone is, with
    // an empty id. substr shortens itself for a path shorter than the prefix.
    return path == "/files" || path == "/files.json" || path.substr(0, kFilesPrefix.size()) == kFilesPrefix;
}

int answer_offer_request(OfferExchange& exchange) {
    const std::string_view path = path_of(exchange.request.target.data());
    if (path == "/files") return send_files_page(exchange);
    if (path == "/files.json") {
        std::string json;
        format_offers_json(offer_list(), json);
        return send_generated(exchange, "application/json", json);
    }
    // What follows the prefix is the id, already without the query: "/files/ab?x=1" gives "ab".
    return answer_download(exchange, path.substr(kFilesPrefix.size()));
}

}  // namespace bw
