#pragma once
// Where the access-log lines of both services go: the day's two open log
// files, written whole under one lock, and closed by the stop paths.

#include <cstdio>

namespace bw {

enum Service : int { kServicePlain = 0, kServiceSecure = 1 };

// Hands the service's opened log file to the sink, which owns it from then
// on (null: the service logs nothing).
void set_access_log_file(Service service, std::FILE* file);

// Appends one access-log line to the service's log, whole and in the order
// the requests end; nothing once the stop paths have closed the log.
void append_log_line(Service service, const char* line);
// Takes the log out of use and closes it (a line being written ends first).
void close_access_log(Service service);
// Flushes the log's written lines to the file.
void flush_access_log(Service service);

}  // namespace bw
