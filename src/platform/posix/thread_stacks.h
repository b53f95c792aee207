#pragma once
// The stacks of ended connection threads: joined and unmapped when the next
// thread starts, or when the program falls quiet.

namespace bw {

// Joins every thread whose body has returned (but the caller) and unmaps its stack.
void reap_ended_threads();

}  // namespace bw
