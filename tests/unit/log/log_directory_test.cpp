/*
 * Runs make_log_directory against a real scratch folder and checks both the names it fills into an
 * AccessLog and the folders it leaves on disk. The fixture supplies the profile path and builds
 * dates; each test then lets the call succeed or blocks one level of the year, month and day path.
 * Failure is expected as -1, whether a file is in the way or the path outgrows its room.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_folder.h"
#include "log/log_directory.h"

namespace bw {
namespace {

class LogDirectoryTest : public ::testing::Test {
protected:
    test::ScratchFolder scratch_{"log"};
    // A fatal failure here keeps the test body from running, which matters because an empty
    // profile would turn "/.bwlogs" into a path at the file system root.
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        profile_ = scratch_.path();
    }
    static CivilTime date(int year, int month, int day) {
        CivilTime civil;
        civil.year = year;
        civil.month = month;
        civil.day = day;
        return civil;
    }
    std::string profile_;
};

TEST_F(LogDirectoryTest, DirectoryAndNamesForEachPaddingCase) {
    struct Row {
        CivilTime date;
        const char* tail;
        const char* plain;
        const char* secure;
    };
    const Row rows[] = {
        {date(2025, 3, 5), "/.bwlogs/2025/03/05", "log_20250305.txt", "loghttps_20250305.txt"},
        {date(2025, 3, 15), "/.bwlogs/2025/03/15", "log_20250315.txt", "loghttps_20250315.txt"},
        {date(2025, 11, 5), "/.bwlogs/2025/11/05", "log_20251105.txt", "loghttps_20251105.txt"},
        {date(2025, 12, 31), "/.bwlogs/2025/12/31", "log_20251231.txt", "loghttps_20251231.txt"},
    };
    for (const Row& row : rows) {
        AccessLog log;
        ASSERT_EQ(make_log_directory(log, profile_.c_str(), row.date), 0) << row.tail;
        EXPECT_EQ(std::string(log.directory.data()), profile_ + row.tail);
        EXPECT_STREQ(log.plain_name.data(), row.plain);
        EXPECT_STREQ(log.secure_name.data(), row.secure);
        EXPECT_TRUE(std::filesystem::is_directory(log.directory.data())) << row.tail;
    }
    // A second start on the same day finds everything in place.
    AccessLog again;
    EXPECT_EQ(make_log_directory(again, profile_.c_str(), date(2025, 3, 5)), 0);
}

TEST_F(LogDirectoryTest, AFileNamedLikeTheBaseFailsAtTheYear) {
    std::ofstream(profile_ + "/.bwlogs") << "not a folder";
    AccessLog log;
    EXPECT_EQ(make_log_directory(log, profile_.c_str(), date(2025, 3, 5)), -1);
}

// A file where a folder level must go cannot be made into a folder by anyone,
// root included, unlike a folder without write permission.
TEST_F(LogDirectoryTest, ALevelThatCannotBeMadeFails) {
    for (const char* level : {"/2025", "/2025/03"}) {
        SCOPED_TRACE(level);
        // The second round needs "2025" to be a folder, but the first round left a file of that
        // name, so the tree is cleared before each one.
        std::filesystem::remove_all(profile_ + "/.bwlogs");
        const std::filesystem::path blocked = profile_ + "/.bwlogs" + level;
        // Only the parent is made, so that the blocked level itself can be created as a file.
        std::filesystem::create_directories(blocked.parent_path());
        std::ofstream(blocked) << "not a folder";
        AccessLog log;
        EXPECT_EQ(make_log_directory(log, profile_.c_str(), date(2025, 3, 5)), -1);
        EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
    }
}

TEST_F(LogDirectoryTest, AProfileTooLongForTheDirectoryFails) {
    // 500 characters: "/.bwlogs" still fits the 511, the year no longer does.
    const std::string deep = profile_ + "/" + std::string(150, 'p') + "/" +
                             std::string(150, 'q') + "/" +
                             std::string(500 - 303 - profile_.size(), 'r');
    ASSERT_EQ(deep.size(), 500u);
    std::filesystem::create_directories(deep);
    AccessLog log;
    EXPECT_EQ(make_log_directory(log, deep.c_str(), date(2025, 3, 5)), -1);
    // The base folder stays behind after the failure, because the levels are made one after
    // another and the year is the first that does not fit.
    EXPECT_TRUE(std::filesystem::is_directory(deep + "/.bwlogs"));
    EXPECT_FALSE(std::filesystem::exists(deep + "/.bwlogs/2025"));
}

}  // namespace
}  // namespace bw
