/*
 * Takes a plain request's head line by line from the channel: each function parses the unread
 * bytes, receives more while the line is incomplete, and consumes a line only once it has parsed.
 * A refused line therefore stays in the channel. read_request_line must run before
 * read_header_fields, because both parse whatever stands first in the channel.
 */
#include "http/request_reader.h"

#include <string_view>

#include "http/request_parser.h"

namespace bw {
namespace {

std::string_view unread_bytes(const ClientChannel& channel) {
    return {channel.buffer.data() + channel.begin, channel_buffered(channel)};
}

}  // namespace

int read_request_line(ClientChannel& channel, HttpRequest& request) {
    // Each pass either answers or receives at least one more byte, and the
    // line limit answers within 252 bytes.
    for (;;) {
        std::size_t consumed = 0;
        const int result = parse_plain_request_line(unread_bytes(channel), request, consumed);
        if (result != kParseNeedMore) {
            if (result == 0) {
                channel_consume(channel, consumed);
            }
            return result;
        }
        if (channel_fill(channel) <= 0) {
            return -2;
        }
    }
}

// Does not clear the table: entries behind the last field read keep what they held.
int read_header_fields(ClientChannel& channel, HeaderTable& headers) {
    for (HeaderField& field : headers) {
        for (;;) {
            std::size_t consumed = 0;
            bool blank_line = false;
            const int result = parse_plain_header_line(unread_bytes(channel), field, consumed, blank_line);
            // The retry parses the same line into the same entry again, from its first byte.
            if (result == kParseNeedMore) {
                if (channel_fill(channel) <= 0) {
                    return 10;
                }
                continue;
            }
            if (result != 0) {
                return result;
            }
            channel_consume(channel, consumed);
            if (blank_line) {
                return 0;
            }
            break;
        }
    }
    return 0;
}

}  // namespace bw
