// The command line: --code, or the usage line for anything else.
#include "app/start_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

TEST(StartOptions, CodeOrNothing) {
    const struct {
        std::vector<const char*> arguments;  // after the program's name
        int result;
        bool access_code;
    } rows[] = {
        {{}, 0, false},
        {{"--code"}, 0, true},
        {{"--code", "--code"}, 0, true},
        {{"--Code"}, -1, false},
        {{"-c"}, -1, false},
        {{"code"}, -1, false},
        {{"--code=1"}, -1, false},
        {{""}, -1, false},
        {{"--code", "--help"}, -1, false},
    };
    for (const auto& row : rows) {
        std::vector<const char*> argv{"brindleway"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        StartOptions options;
        options.access_code = !row.access_code;
        EXPECT_EQ(parse_start_options(static_cast<int>(argv.size()), argv.data(), options), row.result);
        if (row.result == 0) {
            EXPECT_EQ(options.access_code, row.access_code);
        }
    }
}

}  // namespace
}  // namespace bw
