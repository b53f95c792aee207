#pragma once
// What the command line asks of a run: --code, and the files to offer (on
// Windows, files dropped on the program's icon arrive the same way).

#include <array>

namespace bw {

// More names than the offer list holds are still taken, so each gets its line.
inline constexpr int kStartFilesMax = 128;

struct StartOptions {
    bool access_code = false;  // --code: visitors need the code shown on the screen
    std::array<const char*, kStartFilesMax> files{};  // into argv, in their order
    int file_count = 0;
};

inline constexpr const char* kUsageLine = "Usage: brindleway [--code] [FILE]...\n";

// 0, or -1 when an argument is an option the program does not know (it
// starts with "-"), is empty, or the files pass kStartFilesMax.
int parse_start_options(int argc, const char* const* argv, StartOptions& options);

}  // namespace bw
