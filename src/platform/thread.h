#pragma once
// Threads that serve one connection each: many run at once, so each gets a
// small stack of its own instead of the system's default of several MiB.

#include <cstddef>

#include "platform/sanitizers.h"

namespace bw {

using ThreadBody = void (*)(void* argument);

// Room for the deepest call chain of a connection's thread (the request
// head, a page being filled, an upload's paths): its buffers live on the heap.
// The sanitizers' red zones around every frame need more.
inline constexpr std::size_t kConnectionStackBytes = kSanitizedBuild ? 4 * 1024 * 1024 : 256 * 1024;

// Starts body(argument) on a thread of its own with a stack of stack_bytes;
// nothing waits for it to end, and its stack goes back to the system after.
// 0, or an error code when no thread could be started (body is then not run).
int thread_start_detached(ThreadBody body, void* argument, std::size_t stack_bytes);

}  // namespace bw
