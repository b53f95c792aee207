#pragma once
// A private profile for one test: HOME points into a fresh temporary folder,
// so the download directory is the test's own.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace bw {

class UploadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/bw_upload_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        downloads_ = root_ + "/Downloads/";
        const char* home = std::getenv("HOME");
        saved_home_ = home != nullptr ? home : "";
        setenv("HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_home_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void make_downloads() const { std::filesystem::create_directory(downloads_); }
    void write_download(const std::string& name, const std::string& bytes) const {
        std::ofstream(downloads_ + name, std::ios::binary) << bytes;
    }
    std::string read_download(const std::string& name) const {
        std::ifstream in(downloads_ + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names in the download directory, sorted, joined by "|".
    std::string download_names() const {
        std::string names;
        if (!std::filesystem::is_directory(downloads_)) return "<none>";
        std::vector<std::string> sorted;
        for (const auto& entry : std::filesystem::directory_iterator(downloads_)) {
            sorted.push_back(entry.path().filename().string());
        }
        std::sort(sorted.begin(), sorted.end());
        for (const std::string& name : sorted) names += (names.empty() ? "" : "|") + name;
        return names;
    }

    std::string root_;
    std::string downloads_;
    std::string saved_home_;
};

}  // namespace bw
