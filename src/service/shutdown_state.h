#pragma once
// What the stop paths must close: recorded by the part that creates it.

#include <array>
#include <atomic>
#include <cstdio>

#include "platform/fs.h"
#include "platform/net.h"

namespace bw {

struct TlsSession;

enum Service : int { kServicePlain = 0, kServiceSecure = 1 };

// The temporary file of one running upload, owned by the upload. A slot may
// hold a path without a handle: the file is closed but not yet renamed into
// place, and a stop must still remove it.
struct UploadFileSlot {
    FileHandle file = kInvalidFile;
    std::array<char, 1024> path{};
};

struct ShutdownState {
    std::atomic<std::FILE*> plain_log{nullptr};
    std::atomic<std::FILE*> secure_log{nullptr};
    std::atomic<Socket> plain_listener{kInvalidSocket};
};

ShutdownState& shutdown_state();

// Records the slot of an upload that is about to create its temporary file,
// fills it, and forgets it once the file is in place or removed. Any number
// of uploads may run at once.
void register_upload_file(UploadFileSlot& slot);
void set_upload_file(UploadFileSlot& slot, FileHandle file, const char* path);
void unregister_upload_file(UploadFileSlot& slot);
// Deletes every temporary upload file still recorded; an open one is gone
// once the process has ended.
void discard_upload_files();

// Appends one access-log line to the service's log, whole and in the order
// the requests end; nothing once the stop paths have closed the log.
void append_log_line(Service service, const char* line);
// Takes the log out of use and closes it (a line being written ends first).
void close_access_log(Service service);
// Flushes the log's written lines to the file.
void flush_access_log(Service service);

// Sends the session's close-notify and shuts its connection, without
// releasing what its thread still uses: the process ends right after. The
// TLS subsystem implements it; the stop paths call it for every session.
void shutdown_tls_session_for_stop(TlsSession& session);

}  // namespace bw
