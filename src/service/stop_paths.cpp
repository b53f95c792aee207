// The ways the process ends on purpose once the console exists: the quit
// command of the plain service and the stop shared by the control events, a
// failed start-up and the quit command over TLS.
#include "service/stop_paths.h"

#include "platform/console.h"
#include "platform/process.h"
#include "service/running_connections.h"
#include "service/shutdown_state.h"

namespace bw {

namespace {

// The slot is taken out before it is closed, so that two stop paths running
// at once never close the same socket twice.
void close_socket(std::atomic<Socket>& slot) {
    const Socket socket = slot.exchange(kInvalidSocket);
    if (socket != kInvalidSocket) net_close(socket);
}

void leave_stop_line(const char* stop_line) {
    if (stop_line != nullptr) console_leave_line(stop_line);
}

}  // namespace

void plain_quit_cleanup(Socket client, const char* stop_line) {
    ShutdownState& state = shutdown_state();
    net_close(client);
    close_socket(state.plain_listener);
    // Uploads still arriving on either service leave no temporary file behind.
    discard_upload_files();
    console_restore();
    leave_stop_line(stop_line);
    close_access_log(kServicePlain);
    // The secure log stays open for the process's end, but its lines must not
    // be lost in a buffer.
    flush_access_log(kServiceSecure);
    net_cleanup();
    process_exit(0);
}

void stop_everything(int exit_code, const char* stop_line) {
    release_everything(stop_line);
    process_exit(exit_code);
}

void release_everything(const char* stop_line) {
    ShutdownState& state = shutdown_state();
    close_access_log(kServicePlain);
    close_access_log(kServiceSecure);
    close_socket(state.plain_listener);
    discard_upload_files();
    shut_running_connections();
    console_restore();
    leave_stop_line(stop_line);
    net_cleanup();
}

}  // namespace bw
