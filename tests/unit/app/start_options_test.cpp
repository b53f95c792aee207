// The command line: --code and the files to offer, or the usage line for an unknown option.
#include "app/start_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

// The option must match whole and in its exact case, so "--code=1" and even an empty word are
// refused, while repeating it changes nothing.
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
        {{"--code=1"}, -1, false},
        {{""}, -1, false},
        {{"--code", "--help"}, -1, false},
    };
    for (const auto& row : rows) {
        std::vector<const char*> argv{"brindleway"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        StartOptions options;
        // Preset to the opposite of the expected value, so a parser that leaves the flag unwritten
        // fails, even on an empty command line.
        options.access_code = !row.access_code;
        EXPECT_EQ(parse_start_options(static_cast<int>(argv.size()), argv.data(), options), row.result);
        if (row.result == 0) {
            EXPECT_EQ(options.access_code, row.access_code);
        }
    }
}

TEST(StartOptions, OtherWordsAreFilesToOffer) {
    // The option may stand between files: five words less "--code" leave four, in their order.
    // "./-dash" counts as a file because its first character is a dot.
    const char* argv[] = {"brindleway", "report.pdf", "--code", "code", "/tmp/a b.png", "./-dash"};
    StartOptions options;
    ASSERT_EQ(parse_start_options(6, argv, options), 0);
    EXPECT_TRUE(options.access_code);
    ASSERT_EQ(options.file_count, 4);
    EXPECT_STREQ(options.files[0], "report.pdf");
    EXPECT_STREQ(options.files[1], "code");
    EXPECT_STREQ(options.files[2], "/tmp/a b.png");
    EXPECT_STREQ(options.files[3], "./-dash");

    // The program's name takes one place, so kStartFilesMax + 1 arguments are exactly the most
    // files accepted.
    std::vector<const char*> many(kStartFilesMax + 2, "f");
    EXPECT_EQ(parse_start_options(kStartFilesMax + 1, many.data(), options), 0);
    EXPECT_EQ(parse_start_options(kStartFilesMax + 2, many.data(), options), -1);
}

}  // namespace
}  // namespace bw
