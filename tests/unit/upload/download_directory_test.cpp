#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_folder.h"
#include "platform/errors.h"
#include "upload/download_directory.h"

namespace bw {
namespace {

// A temporary profile in HOME, and a stand-in "xdg-open" first on the search
// path that records the folder it was asked to show.
class DownloadDirectoryTest : public ::testing::Test {
protected:
    test::ScratchFolder scratch_{"dl"};
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
        save("HOME", saved_home_);
        save("PATH", saved_path_);
        setenv("HOME", (root_ + "/").c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_home_.c_str(), 1);
        setenv("PATH", saved_path_.c_str(), 1);
    }
    static void save(const char* name, std::string& into) {
        const char* value = std::getenv(name);
        into = value != nullptr ? value : "";
    }
    std::string root_;
    std::string saved_home_;
    std::string saved_path_;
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

TEST_F(DownloadDirectoryTest, AProfileThatDoesNotFitGivesNoDirectory) {
    // Too long for the tail, and too long for the buffer at all.
    for (const std::size_t length : {1020u, 2000u}) {
        std::string home(length + 1, 'h');
        home[0] = '/';
        setenv("HOME", home.c_str(), 1);
        std::array<char, 1024> directory{};
        directory.fill('x');
        get_download_directory(directory);
        EXPECT_EQ(directory[0], '\0') << length;
        EXPECT_NE(ensure_download_directory(), kErrorNone) << length;
    }
}

TEST_F(DownloadDirectoryTest, OpenShowsTheFolderOnThePc) {
    const std::string record = root_ + "/record";
    {
        std::ofstream script(root_ + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > " << record << ".part && mv " << record
               << ".part " << record << "\n";
    }
    ASSERT_EQ(chmod((root_ + "/xdg-open").c_str(), 0755), 0);
    setenv("PATH", (root_ + ":/usr/bin:/bin").c_str(), 1);
    open_download_directory();
    for (int tries = 0; tries < 500 && !std::filesystem::exists(record); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    const std::string shown((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(shown, root_ + "/Downloads/");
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
