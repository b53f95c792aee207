#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/access_log.h"
#include "log/log_format.h"

namespace bw {

namespace {

constexpr const char* kLineFormat = "%s - - [%s] \"%.*s %.*s %.*s\" %i %lld\n";
constexpr int kLongestLine = static_cast<int>(std::tuple_size_v<LogLine>) - 1;

template <std::size_t N>
int field_length(const std::array<char, N>& field) {
    return static_cast<int>(strnlen(field.data(), N));
}

void format_log_line_now(LogLine& line, const char* client_address, const HttpRequest& request,
                         int status, std::int64_t bytes_sent) {
    std::array<char, 42> timestamp{};
    format_log_timestamp(timestamp);
    compose_log_line(line, client_address, request, timestamp.data(), status, bytes_sent);
}

}  // namespace

void compose_log_line(LogLine& line, const char* client_address, const HttpRequest& request,
                      const char* timestamp, int status, std::int64_t bytes_sent) {
    line.fill('\0');
    const int method = field_length(request.method);
    const int version = field_length(request.version);
    const long long bytes = static_cast<long long>(bytes_sent);
    // Everything but the target first, to learn how much room the target has.
    const int without_target = std::snprintf(nullptr, 0, kLineFormat, client_address, timestamp,
                                             method, request.method.data(), 0, "", version,
                                             request.version.data(), status, bytes);
    const int room = std::max(0, kLongestLine - without_target);
    const int target = std::min(field_length(request.target), room);
    const int written = std::snprintf(line.data(), line.size(), kLineFormat, client_address,
                                      timestamp, method, request.method.data(), target,
                                      request.target.data(), version, request.version.data(),
                                      status, bytes);
    if (written > kLongestLine) {
        line[kLongestLine - 1] = '\n';
    }
}

void format_plain_log_line(LogLine& line, const char* client_address, const HttpRequest& request,
                           int status, std::int64_t bytes_sent) {
    format_log_line_now(line, client_address, request, status, bytes_sent);
}

void format_secure_log_line(LogLine& line, const char* client_address, const HttpRequest& request,
                            int status, std::int64_t bytes_sent) {
    format_log_line_now(line, client_address, request, status, bytes_sent);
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
