#include "log/access_log_sink.h"

#include <array>
#include <atomic>
#include <mutex>

#include "log/access_log.h"

// The files are written under one mutex, and a stop path takes a file out of
// its slot before closing it, so a line being written ends first and none is
// written to a closed file.

namespace bw {
namespace {

struct AccessLogFiles {
    std::mutex mutex;
    std::array<std::atomic<std::FILE*>, 2> files{};
};

AccessLogFiles& access_log_files() {
    static AccessLogFiles files;
    return files;
}

std::atomic<std::FILE*>& log_slot(Service service) {
    return access_log_files().files[static_cast<std::size_t>(service)];
}

}  // namespace

void set_access_log_file(Service service, std::FILE* file) {
    const std::lock_guard<std::mutex> lock(access_log_files().mutex);
    log_slot(service) = file;
}

void append_log_line(Service service, const char* line) {
    const std::lock_guard<std::mutex> lock(access_log_files().mutex);
    if (std::FILE* file = log_slot(service).load()) write_log_line(file, line);
}

void close_access_log(Service service) {
    const std::lock_guard<std::mutex> lock(access_log_files().mutex);
    if (std::FILE* file = log_slot(service).exchange(nullptr)) std::fclose(file);
}

void flush_access_log(Service service) {
    const std::lock_guard<std::mutex> lock(access_log_files().mutex);
    if (std::FILE* file = log_slot(service).load()) std::fflush(file);
}

}  // namespace bw
