// The download folder named in user-dirs.dirs: the parser over a table of
// file texts, and the file found where desktop tools look for it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/posix/user_dirs.h"
#include "scratch_folder.h"

namespace bw {
namespace {

// Checks how the download folder is read from the text of user-dirs.dirs, and where that file is
// looked for. The first tests call parse_download_dir on text held in memory, with this fixed home
// and a buffer of chosen size. The later ones call download_folder, which depends on HOME and
// XDG_CONFIG_HOME, so their fixture points these at a scratch folder and puts them back
// afterwards. A missing or unusable entry is an error for the parser, but download_folder then
// answers with Downloads under the home.
constexpr char kHome[] = "/home/anne";

TEST(UserDirs, ParsesTheDownloadLineAsDesktopToolsDo) {
    struct Case {
        const char* text;
        int result;
        const char* folder;
    };
    // $HOME is replaced only at the start and as a whole name, so "$HOMEWORK/x" and an escaped
    // "\$HOME/x" count as relative and are passed over. A backslash goes away before a quote,
    // dollar, backslash or backtick but stays before an "n". A relative line leaves an earlier
    // folder standing, while a later "$HOME/" cancels it, because the home itself means that no
    // folder is named.
    const Case cases[] = {
        // As xdg-user-dirs writes it, among the other folders and a comment.
        {"# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Musique\"\n",
         kErrorNone, "/home/anne/T\u00e9l\u00e9chargements"},
        {"XDG_DOWNLOAD_DIR=\"/srv/inbox\"", kErrorNone, "/srv/inbox"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a/b/\"\r\n", kErrorNone, "/home/anne/a/b"},
        {"  \tXDG_DOWNLOAD_DIR = \"$HOME/Spaced Name\"  # trailing words\n", kErrorNone, "/home/anne/Spaced Name"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/say \\\"hi\\\" \\$5 \\\\ \\`x\\` \\n\"", kErrorNone,
         "/home/anne/say \"hi\" $5 \\ `x` \\n"},
        // The last line about the folder counts; lines of another form do not.
        {"XDG_DOWNLOAD_DIR=\"$HOME/First\"\nXDG_DOWNLOAD_DIR=\"$HOME/Second\"\n", kErrorNone, "/home/anne/Second"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Kept\"\nXDG_DOWNLOAD_DIR=\"Relative\"\n", kErrorNone, "/home/anne/Kept"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Kept\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n", kErrorNotFound, ""},
        // Nothing named.
        {"", kErrorNotFound, ""},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/Other\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=$HOME/Unquoted\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Unclosed\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=\"\\$HOME/x\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR=\"/\"\n", kErrorNotFound, ""},
        {"XDG_DOWNLOAD_DIR\n", kErrorNotFound, ""},
    };
    for (const Case& c : cases) {
        std::array<char, 256> out{};
        out[0] = 'x';
        EXPECT_EQ(parse_download_dir(c.text, kHome, out.data(), out.size()), c.result) << c.text;
        if (c.result == kErrorNone) {
            EXPECT_STREQ(out.data(), c.folder) << c.text;
        }
    }
}

TEST(UserDirs, AFolderThatDoesNotFitLeavesNothing) {
    // "/home/anne" is 10 characters and "/0123456" another 8, so the path needs 19 bytes with its
    // end mark: 18 is one too few, and 19 fits exactly.
    std::array<char, 18> out{};
    // A mark that must be gone afterwards: a path that does not fit has to leave an empty string,
    // not a shortened path.
    out[0] = 'x';
    EXPECT_EQ(parse_download_dir("XDG_DOWNLOAD_DIR=\"$HOME/0123456\"", kHome, out.data(), out.size()),
              kErrorInsufficientBuffer);
    EXPECT_EQ(out[0], '\0');
    std::array<char, 19> exact{};
    EXPECT_EQ(parse_download_dir("XDG_DOWNLOAD_DIR=\"$HOME/0123456\"", kHome, exact.data(), exact.size()),
              kErrorNone);
    EXPECT_STREQ(exact.data(), "/home/anne/0123456");
}

// HOME and XDG_CONFIG_HOME pointed at a scratch folder, and put back.
class DesktopFolders : public ::testing::Test {
protected:
    // Both values are saved before the assertion, because TearDown runs even when SetUp fails and
    // would otherwise restore values that were never read.
    void SetUp() override {
        save("HOME", home_);
        save("XDG_CONFIG_HOME", config_);
        ASSERT_FALSE(root_.path().empty());
        setenv("HOME", root_.path().c_str(), 1);
        // Without it the file is looked for in .config under HOME, so the settings of whoever runs
        // the tests have no influence.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        restore("HOME", home_);
        restore("XDG_CONFIG_HOME", config_);
    }
    void write_file(const std::string& folder, const std::string& text) {
        std::filesystem::create_directories(folder);
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before the next lookup.
        std::ofstream(folder + "/user-dirs.dirs") << text;
    }
    // Expects success every time, since the fallback is an answer too and not an error.
    std::string folder() {
        std::array<char, 1024> out{};
        EXPECT_EQ(download_folder(out.data(), out.size()), kErrorNone);
        return out.data();
    }
    test::ScratchFolder root_{"userdirs"};

private:
    // had tells a variable that was not set from one set to an empty string; the two are restored
    // differently.
    struct Saved {
        bool had = false;
        std::string value;
    };
    static void save(const char* name, Saved& saved) {
        const char* value = std::getenv(name);
        saved.had = value != nullptr;
        // Copied, because the pointer from getenv may not outlive the setenv that follows.
        if (saved.had) saved.value = value;
    }
    static void restore(const char* name, const Saved& saved) {
        if (saved.had) {
            setenv(name, saved.value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Saved home_;
    Saved config_;
};

TEST_F(DesktopFolders, TheFileInTheConfigFolderNamesTheFolderEvenBeforeItExists) {
    const std::string home = root_.path();
    EXPECT_EQ(folder(), home + "/Downloads") << "no file";
    write_file(home + "/.config", "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n");
    EXPECT_EQ(folder(), home + "/T\u00e9l\u00e9chargements");
    EXPECT_FALSE(std::filesystem::exists(home + "/T\u00e9l\u00e9chargements"));

    // XDG_CONFIG_HOME, when absolute, is where the file is looked for instead.
    write_file(home + "/elsewhere", "XDG_DOWNLOAD_DIR=\"/srv/drop\"\n");
    setenv("XDG_CONFIG_HOME", (home + "/elsewhere").c_str(), 1);
    EXPECT_EQ(folder(), "/srv/drop");
    // An absolute folder without the file gives the fallback, not the entry in .config, which is
    // still there and names another folder.
    setenv("XDG_CONFIG_HOME", (home + "/missing").c_str(), 1);
    EXPECT_EQ(folder(), home + "/Downloads");
    // A relative value is ignored as if it were not set, so the file in .config counts again.
    setenv("XDG_CONFIG_HOME", "elsewhere", 1);
    EXPECT_EQ(folder(), home + "/T\u00e9l\u00e9chargements");
}

TEST_F(DesktopFolders, AFileNamingNothingOrNotAFileFallsBackToDownloads) {
    const std::string home = root_.path();
    write_file(home + "/.config", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    EXPECT_EQ(folder(), home + "/Downloads");
    std::filesystem::remove(home + "/.config/user-dirs.dirs");
    // A folder now has the file's name, so the path exists but holds no text to read; this must
    // end in the fallback as well.
    std::filesystem::create_directories(home + "/.config/user-dirs.dirs");
    EXPECT_EQ(folder(), home + "/Downloads");
}

}  // namespace
}  // namespace bw
