// The download directory where only Linux gets there: a profile too long
// for the directory (a Windows known folder is never longer than MAX_PATH),
// and the desktop's own helper, "xdg-open", showing the folder.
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
class DownloadDirectoryOnLinuxTest : public ::testing::Test {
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

TEST_F(DownloadDirectoryOnLinuxTest, AProfileThatDoesNotFitGivesNoDirectory) {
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

TEST_F(DownloadDirectoryOnLinuxTest, OpenShowsTheFolderOnThePc) {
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

}  // namespace
}  // namespace bw
