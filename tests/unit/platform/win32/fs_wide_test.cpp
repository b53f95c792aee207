// Files through the wide Windows calls: names outside the system's code page
// stored and read back as sent, names never replaced, the profile and the
// folders the program names in UTF-8 with "/".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/win32/wide_text.h"
#include "upload/upload_file.h"
#include "wide_scratch.h"
#include "wine_check.h"

namespace bw {
namespace {

// The names in the folder, as the file system holds them.
std::vector<std::wstring> names_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_all(const std::string& path) {
    int error = -1;
    const FileHandle file = file_open_read(path.c_str(), &error);
    if (file == kInvalidFile) return "<error " + std::to_string(error) + ">";
    std::string text;
    char buffer[256];
    long got = 0;
    while ((got = file_read(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    file_close(file);
    return text;
}

int write_new(const std::string& path, const std::string& text) {
    int error = -1;
    const FileHandle file = file_create_new(path.c_str(), &error);
    if (file == kInvalidFile) return error;
    const long written = file_write(file, text.data(), text.size(), &error);
    const int synced = file_sync(file);
    file_close(file);
    return written == static_cast<long>(text.size()) ? synced : error;
}

class WideFileTest : public ::testing::Test {
protected:
    test::WideScratchFolder scratch_{L"fs"};
    void SetUp() override { ASSERT_FALSE(scratch_.utf8().empty()); }
    std::string path(const char* name) const { return scratch_.utf8() + "/" + name; }
};

TEST_F(WideFileTest, AUtf8NameIsStoredReadRenamedAndDeletedAsSent) {
    const std::string ete = path("\xc3\xa9t\xc3\xa9.txt");                   // été.txt
    const std::string snow = path("\xe2\x98\x83 \xe6\xbc\xa2\xe5\xad\x97.bin");  // ☃ 漢字.bin
    ASSERT_EQ(write_new(ete, "summer"), kErrorNone);
    EXPECT_EQ(names_in(scratch_.wide()), std::vector<std::wstring>{L"\u00e9t\u00e9.txt"});
    EXPECT_EQ(path_exists(ete.c_str()), 1);
    EXPECT_EQ(read_all(ete), "summer");

    int error = -1;
    const FileHandle file = file_open_read(ete.c_str(), &error);
    ASSERT_NE(file, kInvalidFile);
    std::uint64_t size = 0;
    EXPECT_EQ(file_size(file, &size), kErrorNone);
    EXPECT_EQ(size, 6u);
    file_close(file);

    ASSERT_EQ(file_rename_new(ete.c_str(), snow.c_str()), kErrorNone);
    EXPECT_EQ(names_in(scratch_.wide()), std::vector<std::wstring>{L"\u2603 \u6f22\u5b57.bin"});
    EXPECT_EQ(path_exists(ete.c_str()), 0);
    EXPECT_EQ(file_delete(snow.c_str()), kErrorNone);
    EXPECT_TRUE(names_in(scratch_.wide()).empty());
    EXPECT_EQ(file_delete(snow.c_str()), kErrorFileNotFound);
}

TEST_F(WideFileTest, NamesAreNeverReplaced) {
    const std::string first = path("a.txt");
    const std::string second = path("b.txt");
    ASSERT_EQ(write_new(first, "first"), kErrorNone);
    ASSERT_EQ(write_new(second, "second"), kErrorNone);

    EXPECT_EQ(file_rename_new(first.c_str(), second.c_str()), kErrorFileExists);
    EXPECT_EQ(read_all(first), "first");
    EXPECT_EQ(read_all(second), "second");

    int error = -1;
    EXPECT_EQ(file_create_new(second.c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFileExists);
    EXPECT_EQ(read_all(second), "second");

    // A folder's name is taken as well, for files and folders alike.
    const std::string folder = path("d\xc3\xa9j\xc3\xa0");  // déjà
    ASSERT_EQ(folder_create(folder.c_str()), kErrorNone);
    EXPECT_EQ(folder_create(folder.c_str()), kErrorFileExists);
    EXPECT_EQ(folder_create((folder + "/").c_str()), kErrorFileExists);
    EXPECT_EQ(file_rename_new(first.c_str(), folder.c_str()), kErrorFileExists);
    EXPECT_EQ(read_all(first), "first");
}

// Past the 255 UTF-16 units a name may have, each call says the name is too
// long, as on Linux, whatever else the path's length would make Windows say.
TEST_F(WideFileTest, ANameLongerThanTheFileSystemTakesIsTooLong) {
    const std::string longest = path((std::string(251, 'n') + ".txt").c_str());
    const std::string longer = path((std::string(252, 'n') + ".txt").c_str());
    ASSERT_EQ(write_new(longest, "kept"), kErrorNone);
    int error = -1;
    EXPECT_EQ(file_create_new(longer.c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFilenameTooLong);
    EXPECT_EQ(file_rename_new(longest.c_str(), longer.c_str()), kErrorFilenameTooLong);
    EXPECT_EQ(folder_create(longer.c_str()), kErrorFilenameTooLong);
    EXPECT_EQ(file_create_new((longer + "/a.txt").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFilenameTooLong);
    EXPECT_EQ(read_all(longest), "kept");
}

// What follows the cut is gone, and the next write goes where the file now
// ends rather than where the last one stopped.
TEST_F(WideFileTest, CutDropsTheRestAndWritesGoOnAtTheCut) {
    const std::string cut = path("cut.bin");
    int error = -1;
    const FileHandle file = file_create_new(cut.c_str(), &error);
    ASSERT_NE(file, kInvalidFile);
    ASSERT_EQ(file_write(file, "0123456789", 10), 10);
    EXPECT_EQ(file_cut_at(file, 4), kErrorNone);
    ASSERT_EQ(file_write(file, "ab", 2), 2);
    EXPECT_EQ(file_cut_at(file, 6), kErrorNone);
    file_close(file);
    EXPECT_EQ(read_all(cut), "0123ab");
}

// The free space of the volume behind a folder with a UTF-8 name, which the
// creation of a resumable upload compares with its announced length.
TEST_F(WideFileTest, FreeSpaceIsReadThroughAUtf8Folder) {
    const std::string folder = path("\xc3\xa9t\xc3\xa9");
    ASSERT_EQ(folder_create(folder.c_str()), kErrorNone);
    std::uint64_t free_bytes = 0;
    EXPECT_EQ(folder_free_bytes(folder.c_str(), free_bytes), kErrorNone);
    EXPECT_GT(free_bytes, 0u);
    EXPECT_NE(folder_free_bytes(path("missing").c_str(), free_bytes), kErrorNone);
}

TEST_F(WideFileTest, OnlyRegularFilesOpenForReading) {
    int error = -1;
    EXPECT_EQ(file_open_read(scratch_.utf8().c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorAccessDenied);
    EXPECT_EQ(file_open_read(path("NUL").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorAccessDenied);
    EXPECT_EQ(file_open_read(path("missing.txt").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFileNotFound);
    EXPECT_EQ(file_open_read(path("no/such/folder.txt").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorPathNotFound);
    // A text that is not UTF-8 names no file at all.
    EXPECT_EQ(file_create_new(path("bad\xff.txt").c_str(), &error), kInvalidFile);
    EXPECT_EQ(error, kErrorInvalidName);
    EXPECT_TRUE(names_in(scratch_.wide()).empty());
}

// The identity tells two files of the same size apart, and gives the last
// write in nanoseconds since 1970.
TEST_F(WideFileTest, IdentityTellsAFileAndItsStateApart) {
    const std::string name = path("\xc3\xa9t\xc3\xa9.pdf");  // été.pdf
    ASSERT_EQ(write_new(name, "hello"), kErrorNone);
    const std::wstring wide = scratch_.wide() + L"\\\u00e9t\u00e9.pdf";
    const HANDLE stamp = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(stamp, INVALID_HANDLE_VALUE);
    // 2023-11-14 22:13:20.1234567 UTC in 100 ns steps since 1601.
    const std::uint64_t steps = 116'444'736'000'000'000ull + 17'000'000'001'234'567ull;
    const FILETIME written{static_cast<DWORD>(steps & 0xffffffffu), static_cast<DWORD>(steps >> 32)};
    ASSERT_TRUE(SetFileTime(stamp, nullptr, nullptr, &written));
    CloseHandle(stamp);

    const FileHandle first = file_open_read(name.c_str(), nullptr);
    ASSERT_NE(first, kInvalidFile);
    FileIdentity identity{};
    ASSERT_EQ(file_identity(first, identity), kErrorNone);
    EXPECT_TRUE(identity.regular);
    EXPECT_EQ(identity.size, 5u);
    EXPECT_EQ(identity.modified_ns, 1'700'000'000'123'456'700);
    BY_HANDLE_FILE_INFORMATION information{};
    ASSERT_TRUE(GetFileInformationByHandle(reinterpret_cast<HANDLE>(first), &information));
    EXPECT_EQ(identity.device, information.dwVolumeSerialNumber);

    // Another file of the same size beside it, while both exist.
    ASSERT_EQ(write_new(path("other.bin"), "world"), kErrorNone);
    const FileHandle second = file_open_read(path("other.bin").c_str(), nullptr);
    ASSERT_NE(second, kInvalidFile);
    FileIdentity other{};
    ASSERT_EQ(file_identity(second, other), kErrorNone);
    EXPECT_EQ(other.size, identity.size);
    EXPECT_EQ(other.device, identity.device);
    EXPECT_NE(other.file_id, identity.file_id);
    EXPECT_NE(other.modified_ns, identity.modified_ns);
    file_close(second);
    file_close(first);
}

TEST_F(WideFileTest, IdentityOfAFolderIsNotRegular) {
    const HANDLE folder = CreateFileW(scratch_.wide().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    FileIdentity identity{};
    EXPECT_EQ(file_identity(reinterpret_cast<FileHandle>(folder), identity), kErrorNone);
    EXPECT_FALSE(identity.regular);
    CloseHandle(folder);
}

TEST_F(WideFileTest, AppendedLinesEndWithCrLfOnDisk) {
    const std::string log = path("log_\xc3\xa9.txt");
    for (const char* line : {"one\n", "two\n"}) {
        std::FILE* file = file_open_append(log.c_str());
        ASSERT_NE(file, nullptr);
        std::fputs(line, file);
        std::fclose(file);
    }
    EXPECT_EQ(read_all(log), "one\r\ntwo\r\n");
    int error = -1;
    EXPECT_EQ(file_open_append(path("no/such/log.txt").c_str(), &error), nullptr);
    EXPECT_EQ(error, kErrorPathNotFound);
}

// The profile, the current directory and the Downloads folder as the program
// sees them; USERPROFILE is pointed at a folder with a non-ASCII name.
class ProfileTest : public WideFileTest {
protected:
    void SetUp() override {
        WideFileTest::SetUp();
        saved_.resize(32768);
        const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", saved_.data(), 32768);
        saved_.resize(length);
        had_profile_ = length > 0;
        GetCurrentDirectoryW(MAX_PATH, saved_directory_);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"USERPROFILE", had_profile_ ? saved_.c_str() : nullptr);
        SetCurrentDirectoryW(saved_directory_);
    }
    std::wstring saved_;
    bool had_profile_ = false;
    wchar_t saved_directory_[MAX_PATH] = {};
};

TEST_F(ProfileTest, TheProfileAndCurrentDirectoryComeBackInUtf8WithSlashes) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", (scratch_.wide() + L"\\").c_str()));
    std::array<char, 1024> text{};
    ASSERT_EQ(profile_directory(text.data(), text.size()), kErrorNone);
    EXPECT_EQ(std::string(text.data()), scratch_.utf8());

    std::array<char, 8> small{};
    EXPECT_EQ(profile_directory(small.data(), small.size()), kErrorInsufficientBuffer);
    EXPECT_EQ(small[0], '\0');

    ASSERT_TRUE(SetCurrentDirectoryW(scratch_.wide().c_str()));
    ASSERT_EQ(current_directory(text.data(), text.size()), kErrorNone);
    EXPECT_EQ(std::string(text.data()), scratch_.utf8());
}

TEST_F(ProfileTest, TheDownloadFolderIsAFullPathWithSlashes) {
    std::array<char, 1024> text{};
    ASSERT_EQ(download_folder(text.data(), text.size()), kErrorNone);
    const std::string folder = text.data();
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), ":/") << folder;
    EXPECT_EQ(folder.find('\\'), std::string::npos) << folder;
    EXPECT_NE(folder.back(), '/') << folder;
    std::array<char, 4> small{};
    EXPECT_EQ(download_folder(small.data(), small.size()), kErrorInsufficientBuffer);
    EXPECT_EQ(small[0], '\0');
}

TEST(UserNameTest, IsTheAccountNameInUtf8) {
    wchar_t wide[257] = {};
    DWORD length = 257;
    ASSERT_TRUE(GetUserNameW(wide, &length));
    std::array<char, 1024> expected{};
    ASSERT_EQ(utf8_from_wide(wide, wcslen(wide), expected.data(), expected.size()), kErrorNone);
    std::array<char, 1024> name{};
    ASSERT_EQ(user_name(name.data(), name.size()), kErrorNone);
    EXPECT_STREQ(name.data(), expected.data());
    EXPECT_NE(name[0], '\0');
}

TEST(WideTextTest, PathsFromWindowsUseSlashesWithoutATrailingOne) {
    struct Row {
        const wchar_t* wide;
        const char* utf8;
    } rows[] = {
        {L"C:\\Users\\\u00e9l\u00e8ve\\", "C:/Users/\xc3\xa9l\xc3\xa8ve"},
        {L"C:\\Users\\a", "C:/Users/a"},
        {L"C:\\", "C:/"},
        {L"\\\\server\\share\\", "//server/share"},
    };
    for (const Row& row : rows) {
        std::array<char, 64> out{};
        ASSERT_EQ(utf8_path_from_wide(row.wide, wcslen(row.wide), out.data(), out.size()), kErrorNone);
        EXPECT_STREQ(out.data(), row.utf8);
    }
    std::wstring wide;
    ASSERT_TRUE(wide_path("C:/Users/\xc3\xa9t\xc3\xa9/Downloads/", wide));
    EXPECT_EQ(wide, L"C:\\Users\\\u00e9t\u00e9\\Downloads\\");
    EXPECT_FALSE(wide_path("broken \xc3", wide));
}

// A stored upload carries the mark of a file from the Internet zone in its
// Zone.Identifier stream, as a browser's download does; the folder still
// shows the one file.
TEST_F(WideFileTest, AMarkedFileNamesTheInternetZone) {
    ASSERT_FALSE(scratch_.utf8().empty());
    const std::string path = scratch_.utf8() + "/setup.exe";
    ASSERT_EQ(write_new(path, "MZ"), kErrorNone);
    ASSERT_EQ(file_mark_from_network(path.c_str()), kErrorNone);
    EXPECT_EQ(names_in(scratch_.wide()), std::vector<std::wstring>{L"setup.exe"});
    EXPECT_EQ(read_all(path), "MZ");
    if (test::running_on_wine()) {
        GTEST_SKIP() << "Wine keeps no named streams: the self-check reads the mark on Windows";
    }
    const std::wstring stream = scratch_.wide() + L"\\setup.exe:Zone.Identifier";
    const HANDLE file = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "no Zone.Identifier stream: " << GetLastError();
    char text[128] = {};
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    EXPECT_NE(std::string(text, got).find("[ZoneTransfer]\r\nZoneId=3\r\n"), std::string::npos) << text;
}

// Every path reaches the file calls whole and with the long-path prefix, so
// a Downloads folder plus a long name may pass 260 characters (Windows cuts
// an unprefixed path there; Wine does not, so the rows are what shows it).
TEST(FileCallPath, IsWholeAndPrefixed) {
    wchar_t current[MAX_PATH * 2] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, current);
    ASSERT_GT(length, 0u);
    std::wstring here(current, length);
    if (here.back() != L'\\') here += L'\\';
    struct Row {
        const char* given;
        std::wstring expected;
    } rows[] = {
        {"C:/Users/a/Downloads/x.bin", L"\\\\?\\C:\\Users\\a\\Downloads\\x.bin"},
        {"C:/Users/a/../b/./Downloads/x.bin", L"\\\\?\\C:\\Users\\b\\Downloads\\x.bin"},
        {"//server/share/Downloads/x.bin", L"\\\\?\\UNC\\server\\share\\Downloads\\x.bin"},
        {"\\\\?\\C:\\already\\x.bin", L"\\\\?\\C:\\already\\x.bin"},
        {"html/en/light/index.html", L"\\\\?\\" + here + L"html\\en\\light\\index.html"},
    };
    for (const Row& row : rows) {
        std::wstring wide;
        ASSERT_TRUE(file_call_path(row.given, wide)) << row.given;
        EXPECT_EQ(wide, row.expected) << row.given;
    }
    std::wstring wide;
    EXPECT_FALSE(file_call_path("", wide));
    EXPECT_FALSE(file_call_path("bad\xff", wide));
}

TEST_F(WideFileTest, APathBeyond260CharactersIsStoredRenamedAndRead) {
    ASSERT_FALSE(scratch_.utf8().empty());
    const std::string folder = scratch_.utf8() + "/" + std::string(120, 'd');
    ASSERT_EQ(folder_create(folder.c_str()), kErrorNone);
    const std::string temp = folder + "/" + std::string(200, 'n') + ".bin.tmp";
    const std::string stored = folder + "/" + std::string(200, 'n') + ".bin";
    ASSERT_GT(stored.size(), 300u);
    ASSERT_EQ(write_new(temp, "long"), kErrorNone);
    ASSERT_EQ(file_rename_new(temp.c_str(), stored.c_str()), kErrorNone);
    EXPECT_EQ(read_all(stored), "long");
    EXPECT_EQ(path_exists(stored.c_str()), 1);
    EXPECT_EQ(file_delete(stored.c_str()), kErrorNone);
}

// A name of 255 UTF-16 units that is not ASCII, which NTFS stores: its
// temporary name is cut by units, not by UTF-8 bytes, and still fits.
TEST_F(WideFileTest, ATemporaryNameIsCutByUtf16Units) {
    ASSERT_FALSE(scratch_.utf8().empty());
    std::string name;
    for (int i = 0; i < 251; ++i) name += "\xc3\xa9";
    name += ".bin";
    EXPECT_EQ(file_name_units(name), 255u);
    EXPECT_EQ(file_name_units("\xf0\x9f\x93\xb7.jpg"), 6u) << "a surrogate pair counts two";
    const std::string directory = scratch_.utf8() + "/";
    UploadPath temp{};
    int error = 0;
    const FileHandle file = create_upload_file(directory.c_str(), name.c_str(), temp, &error);
    // The path tried last, whether or not the file system took it.
    const std::string base = std::string(temp.data()).substr(directory.size());
    EXPECT_EQ(file_name_units(base), 255u);
    EXPECT_EQ(base.substr(base.size() - 4), ".tmp");
    if (test::running_on_wine()) {
        // Wine stores names in UTF-8 on a Linux file system, which takes 255 bytes.
        GTEST_SKIP() << "a name of 506 bytes is Windows' alone; the self-check stores one there";
    }
    ASSERT_NE(file, kInvalidFile) << error;
    file_close(file);
    FileName stored{};
    ASSERT_EQ(store_upload_file(temp.data(), directory.c_str(), name.c_str(), stored), kErrorNone);
    EXPECT_STREQ(stored.data(), name.c_str());
}

// A scanner holding the fresh file (opened without delete sharing) makes the
// move fail for a moment; the move is tried again until it lets go.
TEST_F(WideFileTest, ARenameWaitsForAProgramHoldingTheFile) {
    ASSERT_FALSE(scratch_.utf8().empty());
    const std::string temp = scratch_.utf8() + "/scan.bin.tmp";
    const std::string stored = scratch_.utf8() + "/scan.bin";
    ASSERT_EQ(write_new(temp, "scanned"), kErrorNone);
    const HANDLE held = CreateFileW((scratch_.wide() + L"\\scan.bin.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread scanner([held] {
        Sleep(400);
        CloseHandle(held);
    });
    const int result = file_rename_new(temp.c_str(), stored.c_str());
    scanner.join();
    EXPECT_EQ(result, kErrorNone);
    EXPECT_EQ(read_all(stored), "scanned");

    // Held for good: given up after about two seconds, the file left in place.
    ASSERT_EQ(write_new(temp, "kept"), kErrorNone);
    const HANDLE kept = CreateFileW((scratch_.wide() + L"\\scan.bin.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    const std::string other = scratch_.utf8() + "/other.bin";
    const DWORD started = GetTickCount();
    EXPECT_NE(file_rename_new(temp.c_str(), other.c_str()), kErrorNone);
    const DWORD waited = GetTickCount() - started;
    CloseHandle(kept);
    EXPECT_GE(waited, 1500u);
    EXPECT_LE(waited, 6000u);
    EXPECT_EQ(read_all(temp), "kept");
}

}  // namespace
}  // namespace bw
