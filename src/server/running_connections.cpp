/*
 * Admits, lists and evicts the connections of two services through one shared registry. A
 * connection claims its address's share, then a place, and is then listed by enter_service;
 * leave_service undoes all three. While a service is full, make_room_for_waiting can shut a slow
 * connection, and wait_for_service_place sleeps until leave_service signals that a place is free.
 */
#include "server/running_connections.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "server/connection_counts.h"
#include "server/slow_heads.h"

// One mutex guards the whole registry: the counts of both services, the list
// of running connections and the head-wait fields of each. The connection
// threads write their own records' fields under it; the accept loops read
// them and shut a connection under it, so a socket is never shut after its
// thread has left and closed it.

namespace bw {

namespace {

struct ServiceBook {
    ConnectionCounts counts;
    // Connections shut to make room whose threads have not left yet.
    int closing = 0;
    std::condition_variable place_freed;
};

struct Registry {
    std::mutex mutex;
    std::array<ServiceBook, 2> services;
    // Not owned: each record must stay alive at the same address from enter_service until
    // leave_service has returned.
    std::vector<RunningConnection*> running;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

ServiceBook& book(Registry& all, Service service) { return all.services[static_cast<std::size_t>(service)]; }

// Never 0, which stands for no wait.
std::uint64_t now_ms() { return std::max<std::uint64_t>(monotonic_ms(), 1); }

}  // namespace

bool claim_address_share(Service service, std::uint32_t peer) {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    // Calls the overload that takes ConnectionCounts, not itself; that one does no locking of this
    // registry, so the lock is taken here.
    return claim_address_share(book(all, service).counts, peer);
}

bool take_service_place(Service service) {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return take_service_place(book(all, service).counts);
}

void wait_for_service_place(Service service, unsigned milliseconds) {
    Registry& all = registry();
    std::unique_lock<std::mutex> lock(all.mutex);
    ServiceBook& entry = book(all, service);
    // The mutex is released while asleep and the count is checked again on each wake-up. Nothing
    // is reserved on return, whether by time-out or by a free place, so the caller must still call
    // take_service_place, which can fail.
    entry.place_freed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&entry] { return entry.counts.running < kServiceConnectionsMax; });
}

void make_room_for_waiting(Service service, int waiting) {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    ServiceBook& entry = book(all, service);
    // Each call shuts at most one connection. With two waiting and one already closing, another
    // may be shut; with two closing, their places will be enough.
    if (entry.closing >= waiting) return;
    std::array<RunningConnection*, kServiceConnectionsMax> candidates{};
    std::array<std::uint64_t, kServiceConnectionsMax> since{};
    std::size_t count = 0;
    for (RunningConnection* connection : all.running) {
        // A connection already closing must not be picked and counted twice. The size check keeps
        // the writes within the fixed arrays.
        if (connection->service != service || connection->closing || count == candidates.size()) continue;
        candidates[count] = connection;
        // Both arrays share an index, so the index chosen from since also finds the connection. A
        // busy one passes 0 and is skipped there.
        since[count] = connection->head_wait_since_ms;
        ++count;
    }
    const int chosen = connection_to_close(std::span<const std::uint64_t>(since.data(), count), now_ms());
    if (chosen < 0) return;
    RunningConnection& victim = *candidates[static_cast<std::size_t>(chosen)];
    // leave_service reads this flag to lower entry.closing again, so the flag and the counter must
    // change together.
    victim.closing = true;
    victim.head_wait_since_ms = 0;
    ++entry.closing;
    // The victim stays listed and counted until its own thread calls leave_service; its place is
    // not free before that.
    net_shutdown(victim.socket);
}

void enter_service(RunningConnection& connection) {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    connection.head_wait_since_ms = now_ms();
    connection.closing = false;
    all.running.push_back(&connection);
}

void begin_head_wait(RunningConnection& connection) {
    const std::lock_guard<std::mutex> lock(registry().mutex);
    // A wait already running keeps its start: one begun at 5000 is not moved by a call at 6000. A
    // closing connection stays at 0.
    if (connection.head_wait_since_ms == 0 && !connection.closing) connection.head_wait_since_ms = now_ms();
}

void end_head_wait(RunningConnection& connection) {
    const std::lock_guard<std::mutex> lock(registry().mutex);
    connection.head_wait_since_ms = 0;
}

void attach_tls_session(RunningConnection& connection, TlsSession* session) {
    const std::lock_guard<std::mutex> lock(registry().mutex);
    connection.tls = session;
}

void leave_service(RunningConnection& connection) {
    Registry& all = registry();
    // Taking the reference before locking is fine: it only picks an array element, which never
    // moves, and reads no guarded field.
    ServiceBook& entry = book(all, connection.service);
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = std::find(all.running.begin(), all.running.end(), &connection);
        // A record that is not listed, such as on a second call, must not give back its share and
        // place again.
        if (found == all.running.end()) return;
        all.running.erase(found);
        release_connection(entry.counts, connection.peer);
        if (connection.closing) --entry.closing;
        connection.closing = false;
        connection.head_wait_since_ms = 0;
    }
    // Signalled after the lock is released, so the woken thread need not block on the mutex at
    // once. One place was freed, so one waiter is enough.
    entry.place_freed.notify_one();
}

void shut_running_connections(void (*shut_session)(TlsSession& session)) {
    Registry& all = registry();
    // Held over the whole loop, so no listed record can leave meanwhile. shut_session runs under
    // it and must not call back into this registry: the mutex is not recursive.
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (RunningConnection* connection : all.running) {
        if (connection->tls != nullptr) {
            shut_session(*connection->tls);
        } else {
            net_shutdown(connection->socket);
        }
    }
}

}  // namespace bw
