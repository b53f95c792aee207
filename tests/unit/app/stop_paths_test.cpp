// The stop paths end the process with their code and leave nothing half done:
// buffered log lines reach their files and a half-received upload is removed.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_folder.h"
#include "app/stop_paths.h"
#include "log/access_log_sink.h"
#include "upload/upload_registry.h"
#include "console/screen_cursor.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace bw {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StopPaths : public ::testing::Test {
protected:
    test::SharedScratchFolder scratch_{"stop"};
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
        console_open_offscreen();
    }

    // Both logs hold a line still in their buffers, and more uploads than
    // there are services are half written; runs in the child of a death test.
    void record_open_objects() {
        std::FILE* plain = std::fopen((root_ + "/plain.txt").c_str(), "ab");
        std::FILE* secure = std::fopen((root_ + "/secure.txt").c_str(), "ab");
        std::fputs("plain line\n", plain);
        std::fputs("secure line\n", secure);
        set_access_log_file(kServicePlain, plain);
        set_access_log_file(kServiceSecure, secure);
        for (int upload = 0; upload < kUploads; ++upload) {
            const std::string temporary = temporary_path(upload);
            int error = 0;
            const FileHandle file = file_create_new(temporary.c_str(), &error);
            file_write(file, "half", 4);
            register_upload_file(slots_[upload]);
            set_upload_file(slots_[upload], file, temporary.c_str());
        }
    }

    std::string temporary_path(int upload) const { return root_ + "/photo" + std::to_string(upload) + ".jpg.tmp"; }

    // The child of the death test must have made them, or their absence proves nothing.
    void expect_no_upload_left() const {
        EXPECT_TRUE(std::filesystem::exists(root_ + "/plain.txt"));
        for (int upload = 0; upload < kUploads; ++upload) {
            EXPECT_FALSE(std::filesystem::exists(temporary_path(upload))) << temporary_path(upload);
        }
    }

    static constexpr int kUploads = 5;
    std::array<UploadFileSlot, kUploads> slots_{};
    std::string root_;
};

TEST_F(StopPaths, StopEverythingFlushesBothLogsAndRemovesTheUpload) {
    EXPECT_EXIT(
        {
            record_open_objects();
            stop_everything(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(root_ + "/plain.txt"), "plain line\n");
    EXPECT_EQ(read_file(root_ + "/secure.txt"), "secure line\n");
    expect_no_upload_left();
}

TEST_F(StopPaths, PlainQuitEndsWithZeroKeepsTheLogLinesAndRemovesTheUploads) {
    EXPECT_EXIT(
        {
            record_open_objects();
            plain_quit_cleanup(kInvalidSocket, nullptr);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(root_ + "/plain.txt"), "plain line\n");
    EXPECT_EQ(read_file(root_ + "/secure.txt"), "secure line\n");
    expect_no_upload_left();
}

}  // namespace
}  // namespace bw
