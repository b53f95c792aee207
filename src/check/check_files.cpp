// The folder steps run where the program stores uploads, with the program's
// own calls, on files named so that no user file is touched.

#include "check/check_files.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/win32/console_host.h"
#include "platform/win32/wide_text.h"
#include "upload/upload_file.h"

namespace bw::check {
namespace {

constexpr char kMarkStep[] = "Zone.Identifier on a test file";
constexpr char kLongNameStep[] = "255-character name";

// Reads the mark from the file's alternate data stream, which is opened by adding the stream's
// name to the path. A missing stream and a failed open both give an empty text, which check_mark
// reports as a missing mark.
std::string read_zone_mark(const std::string& path) {
    std::wstring wide;
    if (!file_call_path(path.c_str(), wide)) return {};
    const HANDLE stream = CreateFileW((wide + L":Zone.Identifier").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return {};
    char text[256] = {};
    DWORD got = 0;
    ReadFile(stream, text, sizeof text - 1, &got, nullptr);
    CloseHandle(stream);
    return std::string(text, got);
}

// Asks the volume that holds the folder, which need not be the drive's root. Any call that fails
// counts as no support, so the mark step is skipped rather than failed.
bool keeps_named_streams(const std::string& folder) {
    std::wstring wide;
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    return file_call_path(folder.c_str(), wide) && GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1) &&
           GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
}

// One upload's road for a name: temporary file, content, final name, mark.
int store_test_file(const std::string& directory, const std::string& name, std::string& stored_path) {
    UploadPath temp{};
    int error = 0;
    const FileHandle file = create_upload_file(directory.c_str(), name.c_str(), temp, &error);
    if (file == kInvalidFile) return error;
    // 21 characters and the line end make 23 bytes; any other count written is a failure, and the
    // temporary file is removed.
    const long written = file_write(file, "brindleway self-check\r\n", 23, &error);
    file_close(file);
    if (written != 23) {
        file_delete(temp.data());
        return error;
    }
    FileName stored{};
    const int result = store_upload_file(temp.data(), directory.c_str(), name.c_str(), stored);
    if (result != kErrorNone) {
        file_delete(temp.data());
        return result;
    }
    // Built from the name really stored, which can differ from the one asked for. Callers delete
    // by this path, so that they remove the test file and not another one. directory must end with
    // a slash.
    stored_path = directory + stored.data();
    return kErrorNone;
}

void check_mark(Report& report, const std::string& directory, const std::string& path) {
    if (!keeps_named_streams(directory)) {
        skip(report, kMarkStep, "the Downloads folder's file system keeps no named streams (FAT, or Wine)");
        return;
    }
    const std::string mark = read_zone_mark(path);
    if (mark.find("ZoneId=3") == std::string::npos) {
        fail(report, kMarkStep, "the stored file carries no Internet-zone mark (read \"%s\")", mark.c_str());
        return;
    }
    pass(report, kMarkStep);
}

void check_long_name(Report& report, const std::string& directory) {
    if (running_on_wine()) {
        skip(report, kLongNameStep, "Wine keeps names as UTF-8 bytes of a Linux file system, at most 255 of them");
        return;
    }
    // Each added letter is one UTF-16 unit but two bytes in UTF-8. With a limit of 255, the 17
    // units of the prefix grow by 234 letters to 251, and ".txt" fills the last four: 255 units in
    // 489 bytes.
    std::string name = "brindleway-check-";
    while (file_name_units(name) < kFileNameUnitsMax - 4) name += "\xc3\xa9";
    name += ".txt";
    std::string stored;
    const int result = store_test_file(directory, name, stored);
    if (result != kErrorNone) {
        fail(report, kLongNameStep, "a name of %u UTF-16 units was not stored (error %d)",
             static_cast<unsigned>(file_name_units(name)), result);
        return;
    }
    file_delete(stored.c_str());
    pass(report, kLongNameStep);
}

}  // namespace

// Stores one small file, checks its mark, deletes it and then tries the long name. When an early
// step fails, the later ones are reported as skipped, so that the report still names each of them.
void check_download_folder(Report& report) {
    constexpr char kStep[] = "Downloads folder";
    std::array<char, 1024> folder{};
    const int found = download_folder(folder.data(), folder.size());
    if (found != kErrorNone || path_exists(folder.data()) != 1) {
        fail(report, kStep, "not found (error %d, \"%s\")", found, folder.data());
        skip(report, kMarkStep, "no Downloads folder");
        skip(report, kLongNameStep, "no Downloads folder");
        return;
    }
    const std::string directory = std::string(folder.data()) + "/";
    std::string stored;
    const int result = store_test_file(directory, "brindleway-check.txt", stored);
    if (result != kErrorNone) {
        fail(report, kStep, "\"%s\" takes no new file (error %d)", folder.data(), result);
        skip(report, kMarkStep, "no test file");
        skip(report, kLongNameStep, "no test file");
        return;
    }
    pass(report, kStep);
    check_mark(report, directory, stored);
    // Deleted only after the mark was read from it.
    file_delete(stored.c_str());
    check_long_name(report, directory);
}

void check_console_grid(Report& report) {
    constexpr char kStep[] = "console grid lines";
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A process may have no output handle at all, and GetConsoleMode fails for a pipe or a file,
    // so this is a skip and not a failure.
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
        skip(report, kStep, "the output is not a console (started from a pipe or a file)");
        return;
    }
    if (current_console_host() == ConsoleHost::kTerminal) {
        pass(report, kStep, "hosted by a terminal (Windows Terminal), which may not draw grid lines: "
                            "the frame and the progress box are drawn with box-drawing characters");
        return;
    }
    // The test is to switch the mode on: a console that does not know the flag refuses the call.
    // On success the earlier mode is put back below, so the check leaves the console as it was.
    if (!SetConsoleMode(output, mode | ENABLE_LVB_GRID_WORLDWIDE)) {
        // Taken before running_on_wine, whose own system calls could overwrite the error.
        const DWORD error = GetLastError();
        if (running_on_wine()) {
            skip(report, kStep, "Wine's console takes no grid-line attributes (error %lu)", error);
        } else {
            fail(report, kStep, "the console refuses grid-line attributes (error %lu)", error);
        }
        return;
    }
    SetConsoleMode(output, mode);
    pass(report, kStep);
}

}  // namespace bw::check
