#pragma once
// The program's start-up and its plain service, run on the main thread.

namespace bw {

// Runs every start-up step in order, starts the secure service and serves the
// plain service for ever; the process ends only through its stop paths. An
// argument it does not know shows the usage line and ends it with 2.
[[noreturn]] void start_and_serve(int argc, const char* const* argv);

}  // namespace bw
