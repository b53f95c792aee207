#pragma once
// Threads that serve one connection each: many run at once, so each gets a
// small stack of its own instead of the system's default of several MiB.

#include <cstddef>

namespace bw {

using ThreadBody = void (*)(void* argument);

// Room for the deepest call chain of a connection's thread (the request
// head, a page being filled, an upload's paths): its buffers live on the heap.
// The sanitizers' red zones around every frame need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kConnectionStackBytes = 4 * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kConnectionStackBytes = 4 * 1024 * 1024;
#else
inline constexpr std::size_t kConnectionStackBytes = 256 * 1024;
#endif
#else
inline constexpr std::size_t kConnectionStackBytes = 256 * 1024;
#endif

// Starts body(argument) on a thread of its own with a stack of stack_bytes;
// nothing waits for it to end, and its stack goes back to the system after.
// 0, or an error code when no thread could be started (body is then not run).
int thread_start_detached(ThreadBody body, void* argument, std::size_t stack_bytes);

}  // namespace bw
