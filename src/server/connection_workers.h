#pragma once
// The threads that serve connections. A thread that has served one waits a
// few seconds for the next before it ends: starting a thread costs more than
// serving a small page, and the TLS library makes each new thread its own
// random generators, which costs about as much as a handshake's signature.
// The waiting threads are few, so a burst leaves little behind.

#include <cstddef>

#include "platform/thread.h"

namespace bw {

// At most this many threads wait for a connection; one more ends at once.
inline constexpr int kWaitingConnectionThreads = 8;
// How long a thread waits for the next connection before it ends.
inline constexpr unsigned kConnectionThreadWaitMs = 5000;

// Changes that wait: tests shorten it.
void set_connection_thread_wait(unsigned milliseconds);

// Runs body(argument) on a waiting thread, or on a new one with a stack of
// kConnectionStackBytes. 0, or an error code when no thread could be started
// (body is then not run).
int run_on_connection_thread(ThreadBody body, void* argument);

// Adds a routine run when a thread ends for want of work (the program has
// fallen quiet), before the heaps' free memory goes back to the system: it
// lets go of memory kept for the next connection. At most four are kept.
void when_connections_quiet(void (*release)());

// How many threads wait now: for the tests.
int waiting_connection_threads();

}  // namespace bw
