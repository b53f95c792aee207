#include "app/start_options.h"

#include <string_view>

namespace bw {

int parse_start_options(int argc, const char* const* argv, StartOptions& options) {
    options = StartOptions{};
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || std::string_view(argv[i]) != "--code") return -1;
        options.access_code = true;
    }
    return 0;
}

}  // namespace bw
