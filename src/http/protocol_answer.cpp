#include "http/protocol_answer.h"

#include <string>

#include "http/http_date.h"

namespace bw {
namespace {

void append_fields(std::string& out, const ResponseHeader* fields) {
    if (fields == nullptr) return;
    for (const ResponseHeader* field = fields; field->name != nullptr; ++field) {
        out += field->name;
        out += ": ";
        out += field->fixed_value != nullptr && field->fixed_value[0] != '\0' ? field->fixed_value
                                                                                : field->formatted_value.data();
        out += "\r\n";
    }
}

void append_status_line(std::string& out, int status) {
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason_phrase(status);
    out += "\r\n";
}

int send_counted(ClientChannel& channel, const std::string& out, std::int64_t& bytes_sent) {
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
        case 400: return "Bad Request";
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
        default: return "Unknown";
    }
}

int send_bare_answer(ClientChannel& channel, int status, const ResponseHeader* fields, bool keep_alive,
                     std::int64_t& bytes_sent) {
    std::string out;
    out.reserve(512);
    append_status_line(out, status);
    append_fields(out, fields);
    out += "Cache-Control: no-store\r\n";
    out += keep_alive ? "Connection: Keep-Alive\r\n" : "Connection: Close\r\n";
    // A 204 carries no body and says no length.
    if (status != 204) out += "Content-Length: 0\r\n";
    HttpDateText date{};
    format_http_date(date);
    out += "Date: ";
    out += date.data();
    out += "\r\nServer: ";
    out += kServerName;
    out += "\r\n\r\n";
    return send_counted(channel, out, bytes_sent);
}

int send_interim_answer(ClientChannel& channel, int status, const ResponseHeader* fields, std::int64_t& bytes_sent) {
    std::string out;
    append_status_line(out, status);
    append_fields(out, fields);
    out += "\r\n";
    return send_counted(channel, out, bytes_sent);
}

}  // namespace bw
