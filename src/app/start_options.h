#pragma once
// What the command line asks of a run.

namespace bw {

struct StartOptions {
    bool access_code = false;  // --code: visitors need the code shown on the screen
};

inline constexpr const char* kUsageLine = "Usage: brindleway [--code]\n";

// 0, or -1 when an argument is not one the program knows.
int parse_start_options(int argc, const char* const* argv, StartOptions& options);

}  // namespace bw
