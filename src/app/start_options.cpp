/*
 * Sorts the arguments, left to right, into the code flag and a list of pointers into argv, which
 * must outlive the options.
 */
#include "app/start_options.h"

#include <string_view>

namespace bw {

int parse_start_options(int argc, const char* const* argv, StartOptions& options) {
    options = StartOptions{};
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) return -1;
        const std::string_view argument(argv[i]);
        if (argument == "--code") {
            options.access_code = true;
            continue;
        }
        // A file whose name starts with "-" is named "./-name".
        if (argument.empty() || argument.front() == '-' || options.file_count == kStartFilesMax) return -1;
        // The index is at most 127 here, since a 129th name has already returned -1.
        options.files[static_cast<std::size_t>(options.file_count++)] = argv[i];
    }
    return 0;
}

}  // namespace bw
