#pragma once
// A private profile for one test: the user's profile, and with it the
// Downloads folder, points into a fresh temporary folder, so the download
// directory is the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/test_os.h"

namespace bw {

class UploadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::make_temporary_folder("upload");
        ASSERT_FALSE(root_.empty());
        downloads_ = root_ + "/Downloads/";
        profile_ = std::make_unique<test::ProfileOverride>(root_);
    }
    void TearDown() override {
        profile_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // A path the program writes (UTF-8) as the file system library reads it.
    static std::filesystem::path path_of(const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }
    void make_downloads() const { std::filesystem::create_directory(path_of(downloads_)); }
    void write_download(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_of(downloads_ + name), std::ios::binary) << bytes;
    }
    std::string read_download(const std::string& name) const {
        std::ifstream in(path_of(downloads_ + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names in the download directory, sorted, joined by "|".
    std::string download_names() const {
        std::string names;
        if (!std::filesystem::is_directory(path_of(downloads_))) return "<none>";
        std::vector<std::string> sorted;
        for (const auto& entry : std::filesystem::directory_iterator(path_of(downloads_))) {
            const std::u8string name = entry.path().filename().u8string();
            sorted.emplace_back(name.begin(), name.end());
        }
        std::sort(sorted.begin(), sorted.end());
        for (const std::string& name : sorted) names += (names.empty() ? "" : "|") + name;
        return names;
    }

    std::string root_;
    std::string downloads_;
    std::unique_ptr<test::ProfileOverride> profile_;
};

}  // namespace bw
