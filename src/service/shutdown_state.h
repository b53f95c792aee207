#pragma once
// What the stop paths must close: recorded by the part that creates it.

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/fs.h"
#include "platform/net.h"

namespace bw {

struct TlsSession;

enum Service : int { kServicePlain = 0, kServiceSecure = 1 };

struct UploadFileSlot {
    FileHandle file = kInvalidFile;
    std::array<char, 1024> path{};
};

struct ShutdownState {
    std::atomic<std::FILE*> plain_log{nullptr};
    std::atomic<std::FILE*> secure_log{nullptr};
    std::atomic<Socket> plain_client{kInvalidSocket};
    std::atomic<Socket> plain_listener{kInvalidSocket};
    std::atomic<TlsSession*> tls_session{nullptr};
    // One temporary upload file per service, so a stop removes both halves.
    std::mutex upload_mutex;
    std::array<UploadFileSlot, 2> upload_files{};
};

ShutdownState& shutdown_state();

// Records or clears the temporary upload file of a service.
void set_upload_file(Service service, FileHandle file, const char* path);
void clear_upload_file(Service service);
// Closes and deletes every temporary upload file still recorded.
void discard_upload_files();

// Shuts down the TLS session recorded as current, if there is one, and frees
// the secure service's buffers. The secure service implements it; the stop
// paths call it.
void shutdown_current_tls_session();

}  // namespace bw
