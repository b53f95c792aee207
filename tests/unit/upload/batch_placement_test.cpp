#include "upload/batch_placement.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(StoredPathShown, TheFoldersBelowTheDownloadsAndTheStoredName) {
    const std::string long_folder = "/d/" + std::string(510, 'f') + "/";
    struct Row {
        const char* directory;
        std::string folder;
        const char* stored;
        const char* shown;
    } rows[] = {
        {"/d/", "/d/", "a.jpg", "a.jpg"},
        {"/d/", "/d/Photos (1)/2026/", "a (1).jpg", "Photos (1)/2026/a (1).jpg"},
        // A folder not below the download directory, or too long to tell
        // with the name, is left out.
        {"/d/", "/elsewhere/x/", "a.jpg", "a.jpg"},
        {"/d/", long_folder, "a.jpg", "a.jpg"},
        {"/d/", "/d/P/", "", "P/"},
    };
    for (const Row& row : rows) {
        FileName shown{};
        shown.fill('x');
        stored_path_shown(row.directory, row.folder.c_str(), row.stored, shown);
        EXPECT_STREQ(shown.data(), row.shown) << row.folder;
    }
}

}  // namespace
}  // namespace bw
