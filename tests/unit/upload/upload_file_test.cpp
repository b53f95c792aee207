#include "upload/upload_file.h"

#include <gtest/gtest.h>

#include "upload/upload_registry.h"
#include "platform/errors.h"
#include "support/test_os.h"
#include "upload_test_folder.h"

namespace bw {
namespace {

TEST(NumberedName, GoesBeforeTheExtension) {
    struct Row {
        const char* name;
        unsigned n;
        const char* numbered;
    } rows[] = {
        {"x.bin", 1, "x (1).bin"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"IMG_0001.JPG", 12, "IMG_0001 (12).JPG"},
        {"noext", 1, "noext (1)"},
        {".bashrc", 3, ".bashrc (3)"},
        {"a.", 1, "a (1)."},
    };
    for (const Row& row : rows) {
        FileName numbered{};
        ASSERT_EQ(numbered_name(row.name, row.n, numbered), 0) << row.name;
        EXPECT_STREQ(numbered.data(), row.numbered);
    }
    FileName numbered{};
    EXPECT_EQ(numbered_name(std::string(507, 'n').c_str(), 1, numbered), 0);
    EXPECT_EQ(numbered_name(std::string(508, 'n').c_str(), 1, numbered), -1);
}

using UploadFileTest = UploadFolderTest;

TEST_F(UploadFileTest, TemporaryFilesNeverReuseATakenName) {
    make_downloads();
    write_download("f.bin.tmp", "someone's own file");
    UploadPath first{};
    UploadPath second{};
    int error = 0;
    const FileHandle a = create_upload_file(downloads_.c_str(), "f.bin", first, &error);
    const FileHandle b = create_upload_file(downloads_.c_str(), "f.bin", second, &error);
    ASSERT_NE(a, kInvalidFile);
    ASSERT_NE(b, kInvalidFile);
    EXPECT_EQ(std::string(first.data()), downloads_ + "f.bin.1.tmp");
    EXPECT_EQ(std::string(second.data()), downloads_ + "f.bin.2.tmp");
    EXPECT_EQ(read_download("f.bin.tmp"), "someone's own file");
    file_close(a);
    file_close(b);
}

TEST_F(UploadFileTest, CreationFailureGivesTheErrorCode) {
    UploadPath path{};
    int error = 0;
    EXPECT_EQ(create_upload_file(downloads_.c_str(), "f.bin", path, &error), kInvalidFile);
    EXPECT_EQ(error, test::missing_folder_code());
    make_downloads();
    EXPECT_EQ(create_upload_file(downloads_.c_str(), std::string(300, 'n').c_str(), path, &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFilenameTooLong);
}

// Names the file system takes are never refused for their temporary name:
// only that one is cut, at a character boundary, and the file keeps its name.
TEST_F(UploadFileTest, LongestNamesGetAShortenedTemporaryName) {
    make_downloads();
    const std::string accented = "\xc3\xa9";
    std::string two_byte_name;
    for (int i = 0; i < 126; ++i) two_byte_name += accented;
    two_byte_name += "x.bin";  // 257 bytes, beyond Linux's limit: see posix/
    const std::string names[] = {
        std::string(251, 'n') + ".jpg",           // 255 bytes
        std::string(248, 'n') + ".jpg",           // 252 bytes
        two_byte_name.substr(0, 250) + ".png",    // 254 bytes, the cut falls inside "é"
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        // Where the file system counts UTF-16 units (Windows), the accented
        // name is short enough to need no cut: not this test's case.
        if (file_name_units(name) + 4 <= kFileNameUnitsMax) continue;
        for (int round = 0; round < 2; ++round) {  // the second takes a numbered temporary name
            UploadPath temp{};
            int error = 0;
            const FileHandle file = create_upload_file(downloads_.c_str(), name.c_str(), temp, &error);
            ASSERT_NE(file, kInvalidFile) << error;
            file_close(file);
            const std::string base = std::string(temp.data()).substr(downloads_.size());
            EXPECT_LE(file_name_units(base), kFileNameUnitsMax);
            EXPECT_EQ(base.substr(base.size() - 4), ".tmp");
            const std::string stem = base.substr(0, base.find(".tmp") - (round == 0 ? 0 : 2));
            EXPECT_EQ(name.compare(0, stem.size(), stem), 0) << base;
            EXPECT_NE(static_cast<unsigned char>(stem.back()), 0xc3) << "a UTF-8 sequence was split";
            if (round == 1) {
                FileName stored{};
                ASSERT_EQ(store_upload_file(temp.data(), downloads_.c_str(), name.c_str(), stored), 0);
                EXPECT_EQ(std::string(stored.data()), name);
            }
        }
    }
}

TEST_F(UploadFileTest, StoredUnderTheFirstFreeName) {
    make_downloads();
    write_download("x.bin", "first");
    write_download("x (1).bin", "second");
    for (const char* expected : {"x (2).bin", "x (3).bin"}) {
        UploadPath temp{};
        int error = 0;
        const FileHandle file = create_upload_file(downloads_.c_str(), "x.bin", temp, &error);
        ASSERT_NE(file, kInvalidFile);
        ASSERT_EQ(file_write(file, expected, 9), 9);
        file_close(file);
        FileName stored{};
        ASSERT_EQ(store_upload_file(temp.data(), downloads_.c_str(), "x.bin", stored), 0);
        EXPECT_STREQ(stored.data(), expected);
        EXPECT_EQ(read_download(expected), expected);
    }
    EXPECT_EQ(read_download("x.bin"), "first");
    EXPECT_EQ(read_download("x (1).bin"), "second");
    EXPECT_EQ(download_names(), "x (1).bin|x (2).bin|x (3).bin|x.bin");
}

TEST_F(UploadFileTest, StopPathsRemoveRecordedTemporaryFiles) {
    make_downloads();
    UploadPath open_path{};
    UploadPath closed_path{};
    int error = 0;
    const FileHandle open_file = create_upload_file(downloads_.c_str(), "a", open_path, &error);
    const FileHandle closed_file = create_upload_file(downloads_.c_str(), "b", closed_path, &error);
    ASSERT_NE(open_file, kInvalidFile);
    ASSERT_NE(closed_file, kInvalidFile);
    UploadFileSlot open_slot;
    UploadFileSlot closed_slot;
    register_upload_file(open_slot);
    register_upload_file(closed_slot);
    set_upload_file(open_slot, open_file, open_path.data());
    file_close(closed_file);
    set_upload_file(closed_slot, kInvalidFile, closed_path.data());
    write_download("kept", "x");
    discard_upload_files();
    // The stop leaves the open handle to the process's end, which closes it.
    file_close(open_file);
    EXPECT_EQ(download_names(), "kept");
    EXPECT_EQ(open_slot.file, kInvalidFile);
    unregister_upload_file(open_slot);
    unregister_upload_file(closed_slot);

    // An upload that ended is forgotten: its file is no longer the stop's.
    UploadPath cleared{};
    const FileHandle file = create_upload_file(downloads_.c_str(), "c", cleared, &error);
    UploadFileSlot slot;
    register_upload_file(slot);
    set_upload_file(slot, file, cleared.data());
    unregister_upload_file(slot);
    discard_upload_files();
    file_close(file);
    EXPECT_EQ(download_names(), "c.tmp|kept");
}

// The object's whole life: created beside a file of its temporary name without
// touching it, appended, cut back on reopening, committed beside a file of its
// name without replacing it; afterwards the stop paths no longer know it.
TEST_F(UploadFileTest, AFileIsCreatedAppendedAndCommittedBesideOthers) {
    make_downloads();
    write_download("f.bin", "someone's file");
    write_download("f.bin.tmp", "someone's temporary file");
    UploadFile file;
    ASSERT_EQ(upload_file_create(file, downloads_.c_str(), "f.bin"), 0);
    EXPECT_EQ(std::string(file.temp_path.data()), downloads_ + "f.bin.1.tmp");
    ASSERT_EQ(upload_file_append(file, "abcdef", 6), 0);
    ASSERT_EQ(upload_file_append(file, "", 0), 0);
    upload_file_close(file);
    EXPECT_EQ(read_download("f.bin.1.tmp"), "abcdef");
    // The bytes past the length known good go; the next ones follow it.
    ASSERT_EQ(upload_file_reopen(file, 4), 0);
    ASSERT_EQ(upload_file_append(file, "XY", 2), 0);
    EXPECT_EQ(file.end, 6u);

    FileName stored{};
    ASSERT_EQ(upload_file_commit(file, downloads_.c_str(), "f.bin", stored), 0);
    EXPECT_STREQ(stored.data(), "f (1).bin");
    EXPECT_EQ(read_download("f (1).bin"), "abcdXY");
    EXPECT_EQ(read_download("f.bin"), "someone's file");
    EXPECT_EQ(read_download("f.bin.tmp"), "someone's temporary file");
    EXPECT_EQ(download_names(), "f (1).bin|f.bin|f.bin.tmp");
    EXPECT_EQ(file.handle, kInvalidFile);

    // A file that now takes its temporary name is not the stop's to remove.
    write_download("f.bin.1.tmp", "another");
    discard_upload_files();
    EXPECT_EQ(read_download("f.bin.1.tmp"), "another");
}

// A file larger than a few flush steps is flushed behind its writes on a
// thread of its own, with a handle of its own; a close, a reopen that cuts
// the file back, an append and the commit meet that thread ended or working,
// and every byte lands once, in order.
TEST_F(UploadFileTest, ALargeFileFlushedBehindItsWritesKeepsEveryByte) {
    make_downloads();
    std::string piece(128 * 1024, '\0');
    std::string expected;
    UploadFile file;
    ASSERT_EQ(upload_file_create(file, downloads_.c_str(), "large.bin"), 0);
    const std::uint64_t first_part = 2 * kFlushBehindStep + 3 * piece.size();
    for (std::uint64_t at = 0; at < first_part; at += piece.size()) {
        piece[0] = static_cast<char>(at / piece.size());
        ASSERT_EQ(upload_file_append(file, piece.data(), piece.size()), 0);
        expected += piece;
    }
    EXPECT_NE(file.flusher, nullptr);
    // A flush still under way goes on past the close, on its own handle.
    upload_file_close(file);
    // Cut back to a point inside the first flushed step, then on past the next.
    const std::uint64_t kept = kFlushBehindStep - 5;
    ASSERT_EQ(upload_file_reopen(file, kept), 0);
    expected.resize(kept);
    for (std::uint64_t at = kept; at < kept + kFlushBehindStep + piece.size(); at += piece.size()) {
        piece[0] = static_cast<char>('a' + at / piece.size() % 26);
        ASSERT_EQ(upload_file_append(file, piece.data(), piece.size()), 0);
        expected += piece;
    }
    FileName stored{};
    ASSERT_EQ(upload_file_commit(file, downloads_.c_str(), "large.bin", stored), 0);
    EXPECT_EQ(file.flusher, nullptr);
    EXPECT_TRUE(read_download("large.bin") == expected);

    // Abandoned while resting with its flusher, a file leaves nothing.
    UploadFile dropped;
    ASSERT_EQ(upload_file_create(dropped, downloads_.c_str(), "dropped.bin"), 0);
    for (std::uint64_t at = 0; at < kFlushBehindStep + piece.size(); at += piece.size()) {
        ASSERT_EQ(upload_file_append(dropped, piece.data(), piece.size()), 0);
    }
    upload_file_close(dropped);
    upload_file_abandon(dropped);
    EXPECT_EQ(dropped.flusher, nullptr);
    EXPECT_EQ(download_names(), "large.bin");
}

TEST_F(UploadFileTest, AbandonedOrUnstorableFilesLeaveNothing) {
    make_downloads();
    UploadFile abandoned;
    ASSERT_EQ(upload_file_create(abandoned, downloads_.c_str(), "a"), 0);
    ASSERT_EQ(upload_file_append(abandoned, "abc", 3), 0);
    upload_file_abandon(abandoned);
    EXPECT_EQ(download_names(), "");

    // A rename that fails (here: into a folder that is not there) removes
    // the temporary file and says why.
    UploadFile unstorable;
    ASSERT_EQ(upload_file_create(unstorable, downloads_.c_str(), "b"), 0);
    ASSERT_EQ(upload_file_append(unstorable, "abc", 3), 0);
    FileName stored{};
    EXPECT_EQ(upload_file_commit(unstorable, (downloads_ + "gone/").c_str(), "b", stored),
              test::missing_folder_code());
    EXPECT_EQ(download_names(), "");

    UploadFile uncreatable;
    EXPECT_EQ(upload_file_create(uncreatable, (downloads_ + "gone/").c_str(), "c"), test::missing_folder_code());
    EXPECT_EQ(uncreatable.handle, kInvalidFile);
    write_download("kept", "x");
    discard_upload_files();
    EXPECT_EQ(download_names(), "kept");
}

// A stop while a file is open or resting between appends removes it.
TEST_F(UploadFileTest, TheStopPathsRemoveOpenAndRestingFiles) {
    make_downloads();
    UploadFile open;
    UploadFile resting;
    ASSERT_EQ(upload_file_create(open, downloads_.c_str(), "open"), 0);
    ASSERT_EQ(upload_file_create(resting, downloads_.c_str(), "resting"), 0);
    upload_file_close(resting);
    EXPECT_EQ(download_names(), "open.tmp|resting.tmp");
    discard_upload_files();
    // The stop leaves the open handle to the process's end, which closes it.
    file_close(open.handle);
    open.handle = kInvalidFile;
    EXPECT_EQ(download_names(), "");
    unregister_upload_file(open.slot);
    unregister_upload_file(resting.slot);
}

}  // namespace
}  // namespace bw
