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

}  // namespace
}  // namespace bw
