/*
 * Counts and lists the running connections of two services under one mutex. An accept loop calls
 * wait_for_room, then enter_service for the accepted connection; leave_service takes it out and
 * wakes a waiter. The list lets shut_running_connections reach connections that other threads
 * serve.
 */
#include "service/running_connections.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "service/connection_counts.h"

namespace bw {

namespace {

struct ServiceBook {
    ConnectionCounts counts;
    std::condition_variable room;
};

struct Registry {
    std::mutex mutex;
    std::array<ServiceBook, 2> services;
    // Borrowed pointers: a record must outlive its stay in the list.
    std::vector<RunningConnection*> running;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

ServiceBook& book(Registry& all, Service service) { return all.services[static_cast<std::size_t>(service)]; }

}  // namespace

void wait_for_room(Service service) {
    Registry& all = registry();
    std::unique_lock<std::mutex> lock(all.mutex);
    ServiceBook& entry = book(all, service);
    // Sleeps with the mutex released and tests the count on each wake-up. No place is reserved, so
    // enter_service checks the limit again.
    entry.room.wait(lock, [&entry] { return entry.counts.running < kServiceConnectionsMax; });
}

bool enter_service(RunningConnection& connection) {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    // Counted and listed under one lock, so another thread never sees one without the other.
    if (!admit_connection(book(all, connection.service).counts, connection.peer)) return false;
    all.running.push_back(&connection);
    return true;
}

void attach_tls_session(RunningConnection& connection, TlsSession* session) {
    const std::lock_guard<std::mutex> lock(registry().mutex);
    connection.tls = session;
}

void leave_service(RunningConnection& connection) {
    Registry& all = registry();
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = std::find(all.running.begin(), all.running.end(), &connection);
        // Makes a call for an unlisted record harmless to the counts, such as after enter_service
        // refused it.
        if (found == all.running.end()) return;
        all.running.erase(found);
        release_connection(book(all, connection.service).counts, connection.peer);
    }
    // The count was lowered under the lock, so the woken thread sees the free place when it tests
    // again.
    book(all, connection.service).room.notify_one();
}

void shut_running_connections() {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (RunningConnection* connection : all.running) {
        // A session attached through attach_tls_session is ended through TLS; otherwise the bare
        // socket is shut. The records stay listed, and leave_service blocks until this loop is
        // done.
        if (connection->tls != nullptr) {
            shutdown_tls_session_for_stop(*connection->tls);
        } else {
            net_shutdown(connection->socket);
        }
    }
}

}  // namespace bw
