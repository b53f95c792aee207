#pragma once
// Which connection makes room when a service is full and another waits for a
// place: the one that has waited longest for a whole request head, once that
// wait has lasted kHeadWaitBeforeCloseMs. A client that sends its head a byte
// at a time could otherwise hold its place for the head's whole time limit,
// and a few addresses holding every place would shut the others out. A
// connection busy with a request (an upload, a page being sent) is never
// chosen.

#include <cstdint>
#include <span>

namespace bw {

inline constexpr std::uint64_t kHeadWaitBeforeCloseMs = 2000;

// since_ms holds, for each running connection, when it began to wait for a
// request head (the TLS handshake before the first one counts as part of that
// wait), or 0 while it does not wait for one. The index of the connection to
// close at now_ms, or -1 when none has waited long enough.
int connection_to_close(std::span<const std::uint64_t> since_ms, std::uint64_t now_ms);

}  // namespace bw
