#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "scratch_folder.h"
#include "platform/errors.h"
#include "support/test_os.h"
#include "upload/download_directory.h"

namespace bw {
namespace {

// A temporary profile (given with a trailing "/"), with the Downloads folder
// in it.
class DownloadDirectoryTest : public ::testing::Test {
protected:
    test::ScratchFolder scratch_{"dl"};
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
        profile_ = std::make_unique<test::ProfileOverride>(root_ + "/");
    }
    void TearDown() override { profile_.reset(); }
    std::string root_;
    std::unique_ptr<test::ProfileOverride> profile_;
};

TEST_F(DownloadDirectoryTest, IsTheProfileFolderWithATrailingSlash) {
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    EXPECT_EQ(std::string(directory.data()), root_ + "/Downloads/");
}

TEST_F(DownloadDirectoryTest, IsCreatedWhenMissingAndKeptWhenThere) {
    EXPECT_EQ(ensure_download_directory(), kErrorNone);
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/Downloads"));
    std::ofstream(root_ + "/Downloads/a.txt") << "kept";
    EXPECT_EQ(ensure_download_directory(), kErrorNone);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/Downloads/a.txt"));
}

// One helper at a time: none while the last runs, none within 2 s of its start.
TEST(FolderHelperGate, StartsOneHelperAtATime) {
    struct Step {
        std::uint64_t now_ms;
        bool running;
        bool may_start;
    };
    const Step steps[] = {
        {5, true, false},      // one started by someone else still runs
        {10, false, true},     // the first start
        {11, false, false},    // right behind it, even once it has ended
        {2009, false, false},  // 1999 ms after the start
        {2010, true, false},   // 2 s later, but the helper still runs
        {2500, false, true},   // 2 s later and ended
        {4499, false, false},  // counted from the second start
        {4500, false, true},
    };
    FolderHelperGate gate;
    for (const Step& step : steps) {
        EXPECT_EQ(folder_helper_may_start(gate, step.now_ms, step.running), step.may_start) << step.now_ms;
    }
}

}  // namespace
}  // namespace bw
