#pragma once
// Hands an accepted connection to a thread of its own (one that waits for
// work, or a new one). The connection's record (its channel, its TLS
// session, its request) is made here and owned by that thread from then on;
// the serve routine ends it by calling leave_service before it closes the
// socket.
//
// An ended connection leaves its record's memory on a small shelf for the
// next one: a record is tens of KiB, and handing that much back to the
// system and taking it again for every connection costs more than serving a
// small page.

#include <array>
#include <mutex>
#include <new>

#include "platform/net.h"
#include "platform/thread.h"
#include "server/connection_workers.h"
#include "server/running_connections.h"

namespace bw {

inline constexpr int kSpareRecords = 4;

template <class Record>
struct RecordShelf {
    std::mutex mutex;
    std::array<void*, kSpareRecords> spare{};
    int count = 0;
};

template <class Record>
void empty_record_shelf();

template <class Record>
RecordShelf<Record>& record_shelf() {
    static RecordShelf<Record> shelf;
    // When the program falls quiet the spare memory goes back, so a burst of
    // visitors does not leave the program larger than before.
    static const bool emptied_when_quiet = (when_connections_quiet(empty_record_shelf<Record>), true);
    (void)emptied_when_quiet;
    return shelf;
}

template <class Record>
void empty_record_shelf() {
    RecordShelf<Record>& shelf = record_shelf<Record>();
    const std::lock_guard<std::mutex> lock(shelf.mutex);
    while (shelf.count > 0) ::operator delete(shelf.spare[static_cast<std::size_t>(--shelf.count)]);
}

// A fresh record, zero-filled as a new one is, in spare memory when the shelf has some.
template <class Record>
Record* make_record() {
    void* place = nullptr;
    {
        RecordShelf<Record>& shelf = record_shelf<Record>();
        const std::lock_guard<std::mutex> lock(shelf.mutex);
        if (shelf.count > 0) place = shelf.spare[static_cast<std::size_t>(--shelf.count)];
    }
    if (place == nullptr) place = ::operator new(sizeof(Record));
    return new (place) Record();
}

template <class Record>
void drop_record(Record* record) {
    record->~Record();
    {
        RecordShelf<Record>& shelf = record_shelf<Record>();
        const std::lock_guard<std::mutex> lock(shelf.mutex);
        if (shelf.count < kSpareRecords) {
            shelf.spare[static_cast<std::size_t>(shelf.count++)] = record;
            return;
        }
    }
    ::operator delete(record);
}

template <class Record, void (*Serve)(Record&)>
void run_connection(void* raw) {
    Record* record = static_cast<Record*>(raw);
    Serve(*record);
    drop_record(record);
}

// Records the connection, whose share and place the accept loop took, and
// starts Serve on it. Without a thread it is closed at once: no answer, no
// log line.
template <class Record, void (*Serve)(Record&)>
void start_connection(Record* record) {
    RunningConnection& running = record->running;
    enter_service(running);
    if (run_on_connection_thread(run_connection<Record, Serve>, record) != 0) {
        leave_service(running);
        net_close(running.socket);
        drop_record(record);
    }
}

}  // namespace bw
