#pragma once
// The two daily access logs, their dated directory and their line formats.

#include <array>
#include <cstdint>
#include <cstdio>

#include "console/screen_cursor.h"
#include "http/http_request.h"

namespace bw {

struct AccessLog {
    std::array<char, 512> directory{};   // <profile>/.bwlogs/YYYY/MM/DD
    std::array<char, 17> plain_name{};   // log_YYYYMMDD.txt
    std::array<char, 22> secure_name{};  // loghttps_YYYYMMDD.txt
    std::FILE* plain_file = nullptr;
    std::FILE* secure_file = nullptr;
};

using LogLine = std::array<char, 256>;

// Fills the directory and the names for today's UTC date, creating the
// directories on the way. A directory that cannot be created shows its
// message at the console cursor and waits (fatal). Returns 0, or -1 when the
// fatal wait ended.
int build_log_paths(AccessLog& log);

// One access-log line, stamped now; both services' logs take the same form.
void format_log_line(LogLine& line, const char* client_address, const HttpRequest& request, int status,
                     std::int64_t bytes_sent);
// The timestamp of the log lines, local time with the PC's UTC offset,
// e.g. "05/Mar/2025:14:02:09 +0100".
void format_log_timestamp(std::array<char, 42>& text);
// Appends the line verbatim and flushes the file.
void write_log_line(std::FILE* file, const char* line);

}  // namespace bw
