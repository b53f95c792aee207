// The ways the process ends on purpose once the console exists: the quit
// command of the plain service and the stop shared by the control events, a
// failed start-up and the quit command over TLS.
#include "app/stop_paths.h"

#include "log/access_log_sink.h"
#include "platform/console.h"
#include "platform/process.h"
#include "server/listener.h"
#include "server/running_connections.h"
#include "tls/tls_session.h"
#include "upload/upload_registry.h"

namespace bw {

namespace {

void leave_stop_line(const char* stop_line) {
    if (stop_line != nullptr) console_leave_line(stop_line);
}

}  // namespace

void plain_quit_cleanup(Socket client, const char* stop_line) {
    net_close(client);
    close_plain_listener();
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
    close_access_log(kServicePlain);
    close_access_log(kServiceSecure);
    close_plain_listener();
    discard_upload_files();
    shut_running_connections(shutdown_tls_session_for_stop);
    console_restore();
    leave_stop_line(stop_line);
    net_cleanup();
}

}  // namespace bw
