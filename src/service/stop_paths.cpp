// The ways the process ends on purpose once the console exists: the quit
// command of the plain service and the stop shared by the control events, a
// failed start-up and the quit command over TLS.
#include "service/stop_paths.h"

#include <cstdio>

#include "service/shutdown_state.h"
#include "platform/console.h"
#include "platform/process.h"

namespace bw {

namespace {

// Each slot is taken out before it is closed, so that two stop paths running
// at once never close the same object twice.
void close_log(std::atomic<std::FILE*>& slot) {
    if (std::FILE* file = slot.exchange(nullptr)) std::fclose(file);
}

void close_socket(std::atomic<Socket>& slot) {
    const Socket socket = slot.exchange(kInvalidSocket);
    if (socket != kInvalidSocket) net_close(socket);
}

}  // namespace

void plain_quit_cleanup(Socket client) {
    ShutdownState& state = shutdown_state();
    if (state.plain_client.load() == client) state.plain_client = kInvalidSocket;
    net_close(client);
    close_socket(state.plain_listener);
    // A secure upload still arriving leaves no temporary file behind.
    discard_upload_files();
    console_restore();
    close_log(state.plain_log);
    // The secure log stays open for the process's end, but its lines must not
    // be lost in a buffer.
    if (std::FILE* secure = state.secure_log.load()) std::fflush(secure);
    net_cleanup();
    process_exit(0);
}

void stop_everything(int exit_code) {
    release_everything();
    process_exit(exit_code);
}

void release_everything() {
    ShutdownState& state = shutdown_state();
    close_log(state.plain_log);
    close_log(state.secure_log);
    close_socket(state.plain_client);
    close_socket(state.plain_listener);
    discard_upload_files();
    shutdown_current_tls_session();
    console_restore();
    net_cleanup();
}

}  // namespace bw
