/*
 * Builds answers that have no body and sends each with a single channel_send call.
 * send_bare_answer completes the caller's fields with the standard lines, while
 * send_interim_answer sends only what it was given, as a final answer is still to follow. Both
 * take a field list that ends at an entry with a null name, and both add to the caller's running
 * bytes_sent.
 */
#include "http/protocol_answer.h"

#include <algorithm>
#include <string>

#include "http/http_date.h"

namespace bw {
namespace {

// The fields up to the first entry without a name; nullptr gives none.
std::size_t field_count(const ResponseHeader* fields) {
    std::size_t count = 0;
    while (fields != nullptr && fields[count].name != nullptr) ++count;
    return count;
}

void append_status_line(std::string& out, int status) {
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason_phrase(status);
    out += "\r\n";
}

int send_counted(ClientChannel& channel, const std::string& out, std::int64_t& bytes_sent) {
    // A failed send leaves bytes_sent as it was, even if part of the answer went out.
    if (channel_send(channel, out.data(), out.size()) != 0) return -1;
    bytes_sent += static_cast<std::int64_t>(out.size());
    return 0;
}

}  // namespace

const char* reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 104: return "Upload Resumption Supported";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        case 507: return "Insufficient Storage";
        // The status line always gets a phrase, so a new status works without an entry here but
        // reads "Unknown".
        default: return "Unknown";
    }
}

int send_bare_answer(ClientChannel& channel, int status, const ResponseHeader* fields, bool keep_alive,
                     std::int64_t& bytes_sent) {
    // The given fields, then the lines every bare answer carries.
    ResponseHeaderBlock block{};
    // Up to five lines are added below, so holding back six entries keeps every write inside the
    // block and leaves at least one entry unused. Caller fields beyond that are dropped; adding
    // another standard line means adjusting the 6.
    const std::size_t given = std::min(field_count(fields), block.size() - 6);
    // With fields null, given is 0 and nothing is copied.
    std::copy(fields, fields + given, block.begin());
    std::size_t at = given;
    block[at++] = {"Cache-Control", "no-store", {}};
    block[at++] = {"Connection", keep_alive ? "Keep-Alive" : "Close", {}};
    // A 204 carries no body and says no length.
    if (status != 204) block[at++] = {"Content-Length", "0", {}};
    // Only the name is set here; at moves on once the value has been written, so both land in the
    // same entry.
    block[at].name = "Date";
    HttpDateText date{};
    format_http_date(date);
    set_formatted_value(block[at++], date.data());
    block[at] = {"Server", kServerName, {}};

    std::string out;
    out.reserve(512);
    append_status_line(out, status);
    append_header_lines(out, block.data(), block.size());
    return send_counted(channel, out, bytes_sent);
}

int send_interim_answer(ClientChannel& channel, int status, const ResponseHeader* fields, std::int64_t& bytes_sent) {
    std::string out;
    append_status_line(out, status);
    // The list is passed with its exact count, so a null list sends a status line with no fields.
    append_header_lines(out, fields, field_count(fields));
    return send_counted(channel, out, bytes_sent);
}

}  // namespace bw
