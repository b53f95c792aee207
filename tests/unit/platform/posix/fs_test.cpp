/*
 * Runs the platform file, folder and process helpers against a real filesystem and checks their
 * result codes together with what is left on disk. The fixtures build on one that gives a test its
 * own folder, plus helpers that write and read files through standard streams, so the functions
 * under test are not checked only by themselves. Two further fixtures save an environment variable
 * before the test and put it back after it, because the environment belongs to the whole process.
 * Tests that start a helper program put a script of their own in the search path and poll for its
 * effects, with a limit on the tries.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_folder.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/posix/rename_methods.h"

namespace bw {
namespace {

class TempFolder : public ::testing::Test {
protected:
    test::ScratchFolder scratch_{"fs"};
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works with an empty
        // root_, where path("a.bin") would become "/a.bin" at the top of the filesystem.
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
    }
    // An empty name gives the folder itself with a slash at its end. The result is a temporary, so
    // its c_str() is good only within the call it is passed to.
    std::string path(const char* name) const { return root_ + "/" + name; }
    void put(const char* name, const std::string& content) const {
        // The unnamed stream is closed at the end of this statement, so the content is out of its
        // buffer before put returns. A file already there is truncated first.
        std::ofstream(path(name), std::ios::binary) << content;
    }
    // A missing file reads as an empty string, so a comparison with expected text also fails when
    // the file was never made.
    std::string get(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string root_;
};

using FileTest = TempFolder;

TEST_F(FileTest, CreateWriteReadBack) {
    int error = -1;
    const FileHandle out = file_create_new(path("a.bin").c_str(), &error);
    ASSERT_NE(out, kInvalidFile);
    EXPECT_EQ(error, kErrorNone);
    const std::string content(300000, 'x');
    EXPECT_EQ(file_write(out, content.data(), content.size()), static_cast<long>(content.size()));
    // Nothing is returned here to check; an error in getting the data to disk is looked for in the
    // sync that follows.
    file_start_writeback(out, 0, content.size());
    EXPECT_EQ(file_sync(out), kErrorNone);
    file_close(out);

    const FileHandle in = file_open_read(path("a.bin").c_str(), &error);
    ASSERT_NE(in, kInvalidFile);
    std::uint64_t size = 0;
    EXPECT_EQ(file_size(in, &size), kErrorNone);
    EXPECT_EQ(size, content.size());
    // The ten spare bytes keep the last request above zero: after 300000 bytes it still asks for
    // 10, so a result of 0 means the end of the file and not an empty request.
    std::string back(content.size() + 10, '\0');
    std::size_t total = 0;
    // A read may return less than asked, so the pieces are added up. The limit on rounds ends the
    // test even if the end of the file never shows.
    for (int round = 0; round < 1000; ++round) {
        const long got = file_read(in, back.data() + total, back.size() - total);
        ASSERT_GE(got, 0);
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    file_close(in);
    EXPECT_EQ(back.substr(0, total), content);
}

// What follows the cut is gone, and the next write goes where the file now
// ends rather than where the last one stopped.
TEST_F(FileTest, CutDropsTheRestAndWritesGoOnAtTheCut) {
    int error = -1;
    const FileHandle out = file_create_new(path("cut.bin").c_str(), &error);
    ASSERT_NE(out, kInvalidFile);
    ASSERT_EQ(file_write(out, "0123456789", 10), 10);
    EXPECT_EQ(file_cut_at(out, 4), kErrorNone);
    ASSERT_EQ(file_write(out, "ab", 2), 2);
    // Cutting at the present length changes nothing if the position moved with the first cut:
    // "0123" plus "ab" is 6 bytes. Had the write gone to the old position 10, zero bytes would
    // stand at 4 and 5 instead.
    EXPECT_EQ(file_cut_at(out, 6), kErrorNone);
    file_close(out);
    EXPECT_EQ(get("cut.bin"), "0123ab");
}

TEST_F(FileTest, FreeSpaceIsThatOfTheFolder) {
    std::uint64_t free_bytes = 0;
    EXPECT_EQ(folder_free_bytes(path("").c_str(), free_bytes), kErrorNone);
    EXPECT_GT(free_bytes, 0u);
    EXPECT_EQ(folder_free_bytes(path("missing").c_str(), free_bytes), kErrorFileNotFound);
}

TEST_F(FileTest, CreateNewNeverTouchesAnExistingFile) {
    put("taken.txt", "keep me");
    int error = 0;
    EXPECT_EQ(file_create_new(path("taken.txt").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFileExists);
    EXPECT_EQ(get("taken.txt"), "keep me");
}

TEST_F(FileTest, OpenReadRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(folder_create(path("folder").c_str()), kErrorNone);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // must not hang the open
    int error = 0;
    EXPECT_EQ(file_open_read(path("folder").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorAccessDenied);
    // Cleared between the calls, since the folder and the fifo expect the same code and a leftover
    // from the first would hide a call that set none.
    error = 0;
    EXPECT_EQ(file_open_read(path("fifo").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorAccessDenied);
    error = 0;
    EXPECT_EQ(file_open_read(path("missing").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFileNotFound);
}

// The identity tells a file from the one that replaced it under the same name
// and the same size, and a rewrite from the state it was offered in.
TEST_F(FileTest, IdentityTellsAFileAndItsStateApart) {
    put("a.bin", "hello");
    const FileHandle first = file_open_read(path("a.bin").c_str(), nullptr);
    ASSERT_NE(first, kInvalidFile);
    // Only the modification time is set; UTIME_OMIT leaves the access time alone. The nanosecond
    // part uses all nine digits, so a time cut to seconds or microseconds would not match. Setting
    // times needs ownership of the file, not a handle open for writing.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(futimens(static_cast<int>(first), times), 0);
    FileIdentity identity{};
    ASSERT_EQ(file_identity(first, identity), kErrorNone);
    struct stat status {};
    ASSERT_EQ(stat(path("a.bin").c_str(), &status), 0);
    EXPECT_TRUE(identity.regular);
    EXPECT_EQ(identity.size, 5u);
    EXPECT_EQ(identity.modified_ns, 1'700'000'000'123'456'789);
    EXPECT_EQ(identity.device, static_cast<std::uint64_t>(status.st_dev));
    EXPECT_EQ(identity.file_id, static_cast<std::uint64_t>(status.st_ino));

    put("b.bin", "world");
    // Both files existed side by side before the rename, so their inode numbers must differ. The
    // contents are both five bytes long, which leaves the size unable to tell them apart.
    ASSERT_EQ(std::rename(path("b.bin").c_str(), path("a.bin").c_str()), 0);
    const FileHandle second = file_open_read(path("a.bin").c_str(), nullptr);
    ASSERT_NE(second, kInvalidFile);
    FileIdentity replaced{};
    ASSERT_EQ(file_identity(second, replaced), kErrorNone);
    EXPECT_EQ(replaced.size, identity.size);
    EXPECT_NE(replaced.file_id, identity.file_id);
    file_close(second);

    // The first handle still reads its own, now nameless, file.
    FileIdentity again{};
    ASSERT_EQ(file_identity(first, again), kErrorNone);
    EXPECT_EQ(again.file_id, identity.file_id);
    EXPECT_EQ(again.modified_ns, identity.modified_ns);
    file_close(first);
}

TEST_F(FileTest, IdentityOfAFolderIsNotRegularAndABadHandleIsAnError) {
    const int folder = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    FileIdentity identity{};
    EXPECT_EQ(file_identity(folder, identity), kErrorNone);
    EXPECT_FALSE(identity.regular);
    close(folder);

    // The descriptor was closed just above and nothing was opened since, so its number is not
    // valid. The size is set to 7 to show that a failed call clears the old result instead of
    // leaving it.
    identity.size = 7;
    EXPECT_EQ(file_identity(folder, identity), kErrorInvalidHandle);
    EXPECT_EQ(identity.size, 0u);
    EXPECT_FALSE(identity.regular);
}

// Every method the rename may fall back to, each started on purpose: on this
// filesystem the first one would always succeed and hide the others.
TEST_F(FileTest, RenameNeverReplacesWhicheverMethodRuns) {
    for (const RenameMethod method :
         {RenameMethod::kNoReplace, RenameMethod::kHardLink, RenameMethod::kCheckThenMove}) {
        SCOPED_TRACE(static_cast<int>(method));
        // Both files are written anew in each round, because the successful rename of the round
        // before took from.tmp away.
        put("from.tmp", "new");
        put("to.txt", "old");
        start_rename_at(method);
        // The refused rename has to come first: it must leave from.tmp in place, and the second
        // rename then moves that same file.
        const int taken = file_rename_new(path("from.tmp").c_str(), path("to.txt").c_str());
        const int free = file_rename_new(path("from.tmp").c_str(), path("free.txt").c_str());
        // The chosen method stays in force after the call, so the usual start is put back before
        // the results are checked.
        start_rename_at(RenameMethod::kNoReplace);
        EXPECT_EQ(taken, kErrorFileExists);
        EXPECT_EQ(get("to.txt"), "old");
        EXPECT_EQ(free, kErrorNone);
        EXPECT_EQ(get("free.txt"), "new");
        EXPECT_EQ(path_exists(path("from.tmp").c_str()), 0);
        // The next round needs this name free again, or its second rename would be refused too.
        std::filesystem::remove(path("free.txt"));
    }
}

TEST_F(FileTest, DeleteExistsAndFolders) {
    put("f", "");
    EXPECT_EQ(path_exists(path("f").c_str()), 1);
    EXPECT_EQ(file_delete(path("f").c_str()), kErrorNone);
    EXPECT_EQ(path_exists(path("f").c_str()), 0);
    EXPECT_EQ(file_delete(path("f").c_str()), kErrorFileNotFound);

    EXPECT_EQ(folder_create(path("d").c_str()), kErrorNone);
    EXPECT_EQ(folder_create(path("d").c_str()), kErrorFileExists);
    // Missing parents are not made along the way; the call fails as for a missing file.
    EXPECT_EQ(folder_create(path("no/such/parent").c_str()), kErrorFileNotFound);
    struct stat status {};
    ASSERT_EQ(stat(path("d").c_str(), &status), 0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // folder gets 0755, with 077 it gets 0700.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0755u & ~mask);
}

// Runs a check with HOME set to value (unset when null), then puts it back.
class HomeTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        const char* home = std::getenv("HOME");
        had_home_ = home != nullptr;
        if (had_home_) {
            // A copy is kept because the text getenv points to may change once the test calls
            // setenv.
            saved_home_ = home;
        }
    }
    void TearDown() override {
        if (had_home_) {
            setenv("HOME", saved_home_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        TempFolder::TearDown();
    }
    // Tells an unset HOME from an empty one, since saved_home_ is empty in both cases.
    bool had_home_ = false;
    std::string saved_home_;
};

TEST_F(HomeTest, ProfileComesFromHomeWithoutTrailingSlash) {
    std::array<char, 256> out{};
    setenv("HOME", (root_ + "//").c_str(), 1);
    EXPECT_EQ(profile_directory(out.data(), out.size()), kErrorNone);
    EXPECT_EQ(std::string(out.data()), root_);

    // Three characters and the terminator cannot hold the path; the buffer must then read as an
    // empty string, not as the start of a path.
    std::array<char, 4> tiny{};
    EXPECT_EQ(profile_directory(tiny.data(), tiny.size()), kErrorInsufficientBuffer);
    EXPECT_EQ(tiny[0], '\0');
}

TEST_F(HomeTest, ProfileFallsBackToThePasswordDatabase) {
    std::array<char, 256> out{};
    unsetenv("HOME");
    ASSERT_EQ(profile_directory(out.data(), out.size()), kErrorNone);
    EXPECT_NE(std::string(out.data()), "");
    // An empty HOME counts as an unset one, so the answer from the first call is the expected
    // value for this one.
    setenv("HOME", "", 1);
    std::array<char, 256> again{};
    ASSERT_EQ(profile_directory(again.data(), again.size()), kErrorNone);
    EXPECT_EQ(std::string(again.data()), std::string(out.data()));
}

TEST(UserTest, NameAndCurrentDirectory) {
    std::array<char, 256> name{};
    ASSERT_EQ(user_name(name.data(), name.size()), kErrorNone);
    EXPECT_NE(name[0], '\0');

    std::array<char, 4096> here{};
    ASSERT_EQ(current_directory(here.data(), here.size()), kErrorNone);
    EXPECT_EQ(std::filesystem::path(here.data()), std::filesystem::current_path());
    // One byte has room for the terminator alone, so no path can fit.
    std::array<char, 1> tiny{};
    EXPECT_EQ(current_directory(tiny.data(), tiny.size()), kErrorInsufficientBuffer);
}

// The pages are read from the current directory whenever it has an html
// folder; without one, and with no installation beside the test program, it
// still is the current directory.
TEST_F(TempFolder, SiteDirectoryIsTheCurrentOneWhenItHoldsPages) {
    // The current directory is shared by the whole process, so it is noted here and put back at
    // the end for the tests that follow.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::create_directories(path("with/html"));
    std::filesystem::create_directories(path("without/images"));
    std::array<char, 4096> site{};
    ASSERT_EQ(chdir(path("with").c_str()), 0);
    EXPECT_EQ(site_directory(site.data(), site.size()), kErrorNone);
    EXPECT_EQ(std::string(site.data()), path("with"));
    ASSERT_EQ(chdir(path("without").c_str()), 0);
    EXPECT_EQ(site_directory(site.data(), site.size()), kErrorNone);
    EXPECT_EQ(std::string(site.data()), path("without"));
    std::array<char, 4> tiny{};
    EXPECT_EQ(site_directory(tiny.data(), tiny.size()), kErrorInsufficientBuffer);
    std::filesystem::current_path(before);
}

// open_folder_in_shell runs whatever "xdg-open" the search path finds: a
// stand-in script records the arguments it was given.
class ShellTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        const char* path_variable = std::getenv("PATH");
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        saved_path_ = path_variable != nullptr ? path_variable : "";
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        TempFolder::TearDown();
    }
    std::string saved_path_;
};

TEST_F(ShellTest, OpensTheFolderWithOneArgumentAndNoShell) {
    const std::string record = path("record");
    // The script writes the argument count and the first argument to a side file and then renames
    // it, so the polling loop below sees the record only once it is complete.
    put("xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > " + record + ".part\nmv " + record +
                        ".part " + record + "\n");
    ASSERT_EQ(chmod(path("xdg-open").c_str(), 0755), 0);
    // The scratch folder comes first so that the script is found before an installed xdg-open; the
    // other folders are there for the mv it calls.
    setenv("PATH", (root_ + ":/usr/bin:/bin").c_str(), 1);

    // A shell would split this name or act on the semicolon and the $(...), and the record would
    // differ. The folder is never created, as only the argument text matters.
    const std::string folder = root_ + "/with space; $(no shell)";
    open_folder_in_shell(folder.c_str());
    // Waits up to 500 times 10 ms, about five seconds, as the script runs in its own process. If
    // no record appears, get returns an empty string and the check fails.
    for (int tries = 0; tries < 500 && path_exists(record.c_str()) == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(get("record"), "1|" + folder);
}

TEST_F(ShellTest, TheHelperCountsAsRunningUntilItEnds) {
    const std::string release = path("release");
    // The script loops until the release file exists, so the test itself decides when the helper
    // ends.
    put("xdg-open", "#!/bin/sh\nwhile [ ! -e " + release + " ]; do sleep 0.05; done\n");
    ASSERT_EQ(chmod(path("xdg-open").c_str(), 0755), 0);
    setenv("PATH", (root_ + ":/usr/bin:/bin").c_str(), 1);

    // A helper of an earlier test may still be on its way out.
    for (int tries = 0; tries < 500 && folder_helper_running(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(folder_helper_running());
    open_folder_in_shell(root_.c_str());
    EXPECT_TRUE(folder_helper_running());
    // Checked again after a pause, so that a helper counted only at the moment of its start would
    // show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(folder_helper_running());
    put("release", "");
    for (int tries = 0; tries < 500 && folder_helper_running(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(folder_helper_running());
}

// An opener that cannot run (here one without its run bit) is no opener: the
// call comes back at once and nothing is started.
TEST_F(ShellTest, NothingHappensWithoutTheOpener) {
    const std::string record = path("record");
    put("xdg-open", "#!/bin/sh\ntouch " + record + "\n");
    ASSERT_EQ(chmod(path("xdg-open").c_str(), 0644), 0);
    // The scratch folder is the whole search path here, so an opener installed elsewhere cannot be
    // found in place of this one.
    setenv("PATH", root_.c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    open_folder_in_shell(root_.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(path_exists(record.c_str()), 0);
}

}  // namespace
}  // namespace bw
