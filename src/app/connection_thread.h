#pragma once
// Hands an accepted connection to a thread of its own. The connection's
// record (its channel, its TLS session, its request) is made here and owned
// by that thread from then on; the serve routine ends it by calling
// leave_service before it closes the socket.

#include <memory>

#include "platform/net.h"
#include "platform/thread.h"
#include "service/running_connections.h"

namespace bw {

template <class Record, void (*Serve)(Record&)>
void run_connection(void* raw) {
    const std::unique_ptr<Record> record(static_cast<Record*>(raw));
    Serve(*record);
}

// Counts the connection for its service and starts Serve on it. Without room
// for its address, or without a thread, it is closed at once: no answer, no
// log line.
template <class Record, void (*Serve)(Record&)>
void start_connection(std::unique_ptr<Record> record) {
    RunningConnection& running = record->running;
    if (!enter_service(running)) {
        net_close(running.socket);
        return;
    }
    if (thread_start_detached(run_connection<Record, Serve>, record.get(), kConnectionStackBytes) != 0) {
        leave_service(running);
        net_close(running.socket);
        return;
    }
    record.release();
}

}  // namespace bw
