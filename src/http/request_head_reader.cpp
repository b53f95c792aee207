#include "http/request_head_reader.h"

namespace bw {
namespace {

std::string_view unread_bytes(const ClientChannel& channel) {
    return {channel.buffer.data() + channel.begin, channel_buffered(channel)};
}

}  // namespace

HeadReading read_request_head(ClientChannel& channel, const HeadRules& rules, HttpRequest& request,
                              HeaderTable& headers) {
    HeadReading reading;
    request = HttpRequest{};
    headers = HeaderTable{};
    bool line_read = false;
    std::size_t line_bytes = 0;
    // Bytes left from an earlier request are parsed before anything is received.
    bool need_bytes = channel_buffered(channel) == 0;
    // Each attempt either answers or receives at least one more byte, and both
    // rule sets answer within a few kilobytes of head.
    for (int attempt = 0; rules.attempts_max == 0 || attempt < rules.attempts_max; ++attempt) {
        if (need_bytes && channel_fill(channel) <= 0) {
            break;
        }
        need_bytes = true;
        const std::string_view text = unread_bytes(channel);
        if (!line_read) {
            request = HttpRequest{};
            const int line = rules.parse_line(text, request, line_bytes);
            if (line == kParseNeedMore) {
                continue;
            }
            if (line != 0) {
                reading.line = line;
                return reading;
            }
            if (rules.exact_version && std::string_view(request.version.data()) != "HTTP/1.1") {
                reading.line = kRefusedVersion;
                return reading;
            }
            line_read = true;
        }
        headers = HeaderTable{};
        std::size_t field_bytes = 0;
        const int fields = rules.parse_fields(text.substr(line_bytes), headers, field_bytes);
        if (fields == kParseNeedMore) {
            continue;
        }
        if (fields == 0) {
            channel_consume(channel, line_bytes + field_bytes);
            return reading;
        }
        if (!rules.faulty_fields_kept) {
            reading.fields = fields;
            return reading;
        }
        // Nothing behind the fault can be told apart from the head.
        channel_consume(channel, text.size());
        return reading;
    }
    if (line_read) {
        reading.fields = rules.cut_in_fields;
    } else {
        reading.line = rules.cut_in_line;
    }
    return reading;
}

}  // namespace bw
