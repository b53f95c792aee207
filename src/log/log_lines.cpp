#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/access_log.h"
#include "log/log_format.h"

namespace bw {

namespace {

constexpr const char* kLineFormat = "%s - - [%s] \"%.*s %.*s %.*s\" %i %lld\n";
constexpr int kLongestLine = static_cast<int>(std::tuple_size_v<LogLine>) - 1;

// Room for a field of the request line escaped whole: four characters a byte.
using EscapedField = std::array<char, 4 * std::tuple_size_v<decltype(HttpRequest::target)>>;

// A log reader or a terminal showing the log could take these for structure:
// control bytes and DEL (new lines, escape sequences), the quote that closes
// the request field and the backslash that starts an escape.
bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\'; }

// The field with each such byte written as \xHH, cut to at most room
// characters without splitting an escape. Returns the length.
template <std::size_t N>
int escape_field(const std::array<char, N>& field, EscapedField& out, int room) {
    static constexpr char kHex[] = "0123456789abcdef";
    int length = 0;
    for (std::size_t i = 0; i < N && field[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        const int width = needs_escape(byte) ? 4 : 1;
        if (length + width > room) {
            break;
        }
        if (width == 1) {
            out[static_cast<std::size_t>(length)] = field[i];
        } else {
            const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
            std::memcpy(out.data() + length, escape, sizeof escape);
        }
        length += width;
    }
    return length;
}

}  // namespace

void compose_log_line(LogLine& line, const char* client_address, const HttpRequest& request,
                      const char* timestamp, int status, std::int64_t bytes_sent) {
    line.fill('\0');
    constexpr int kWhole = static_cast<int>(std::tuple_size_v<EscapedField>);
    EscapedField method{};
    EscapedField version{};
    EscapedField target{};
    const int method_length = escape_field(request.method, method, kWhole);
    const int version_length = escape_field(request.version, version, kWhole);
    const long long bytes = static_cast<long long>(bytes_sent);
    // Everything but the target first, to learn how much room the target has.
    const int without_target = std::snprintf(nullptr, 0, kLineFormat, client_address, timestamp,
                                             method_length, method.data(), 0, "", version_length,
                                             version.data(), status, bytes);
    const int room = std::max(0, kLongestLine - without_target);
    const int target_length = escape_field(request.target, target, room);
    const int written = std::snprintf(line.data(), line.size(), kLineFormat, client_address,
                                      timestamp, method_length, method.data(), target_length,
                                      target.data(), version_length, version.data(), status, bytes);
    if (written > kLongestLine) {
        line[kLongestLine - 1] = '\n';
    }
}

void format_log_line(LogLine& line, const char* client_address, const HttpRequest& request, int status,
                     std::int64_t bytes_sent) {
    std::array<char, 42> timestamp{};
    format_log_timestamp(timestamp);
    compose_log_line(line, client_address, request, timestamp.data(), status, bytes_sent);
}

void write_log_line(std::FILE* file, const char* line) {
    if (file == nullptr) {
        return;
    }
    // fputs, not a format: a "%" in a target is written as it stands.
    std::fputs(line, file);
    std::fflush(file);
}

}  // namespace bw
