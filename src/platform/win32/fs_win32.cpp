#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <userenv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/common/path_text.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/win32/error_map.h"
#include "platform/win32/file_names.h"
#include "platform/win32/wide_text.h"

namespace bw {

namespace {

HANDLE handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

void set_error(int* error, int code) {
    if (error != nullptr) {
        *error = code;
    }
}

// One call moves at most this much: the file calls count in DWORD.
DWORD chunk(std::size_t count) { return static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30)); }

// A move refused while another program holds the file is tried again for
// about two seconds.
constexpr int kRenameAttempts = 21;
constexpr DWORD kRenamePauseMs = 100;

// Windows says "already exists" where the program's callers look for "file
// exists" (a name that is taken, whatever it names).
int taken_as_file_exists(int code) { return code == kErrorAlreadyExists ? kErrorFileExists : code; }

// A name (one path component) longer than the 255 UTF-16 units NTFS takes is
// reported as too long, as Linux reports a name over its 255 bytes, rather
// than as whatever the path's other limits make of it.
bool has_overlong_name(const std::wstring& path) {
    std::size_t run = 0;
    for (const wchar_t unit : path) {
        run = unit == L'\\' ? 0 : run + 1;
        if (run > 255) return true;
    }
    return false;
}

int copy_out(const char* text, char* out, std::size_t capacity) {
    const std::size_t length = std::strlen(text);
    if (capacity == 0 || length >= capacity) {
        if (capacity != 0) out[0] = '\0';
        return kErrorInsufficientBuffer;
    }
    std::memcpy(out, text, length + 1);
    return kErrorNone;
}

// USERPROFILE first, as the system sets it for the user's programs; then the
// profile of the account the process runs as.
bool profile_wide(std::wstring& profile) {
    wchar_t storage[MAX_PATH * 4] = {};
    DWORD length = GetEnvironmentVariableW(L"USERPROFILE", storage, MAX_PATH * 4);
    if (length > 0 && length < MAX_PATH * 4) {
        profile.assign(storage, length);
        return true;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    length = MAX_PATH * 4;
    const BOOL found = GetUserProfileDirectoryW(token, storage, &length);
    CloseHandle(token);
    if (!found) return false;
    profile.assign(storage);
    return !profile.empty();
}

// Helpers still being started, or started as a process of their own that
// still runs.
std::atomic<int> g_helpers_running{0};

// What the thread that asks the shell tells the request that waits for it:
// whether the shell took the folder. Shared by the two, each holding a
// reference; the flags under the mutex.
struct ShellVerdict {
    std::mutex mutex;
    std::condition_variable told;
    bool known = false;
    bool opened = false;
};

void show_folder(std::wstring folder, std::shared_ptr<ShellVerdict> verdict) {
    // The shell's folder view may use COM objects of its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = folder.c_str();
    request.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&request) != FALSE;
    {
        const std::lock_guard<std::mutex> lock(verdict->mutex);
        verdict->known = true;
        verdict->opened = opened;
    }
    verdict->told.notify_all();
    // Mostly the shell hands the folder to a process it already runs and
    // gives no process back; then the helper is done when the call returns.
    if (opened && request.hProcess != nullptr) {
        WaitForSingleObject(request.hProcess, INFINITE);
        CloseHandle(request.hProcess);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    g_helpers_running.fetch_sub(1);
}

// The file just opened, when it is a file on disk: a device name ("NUL",
// "CON") opens a device, which is closed and refused. failure is the error
// of an open that gave no handle.
FileHandle disk_file_only(HANDLE file, DWORD failure, int* error) {
    if (file == INVALID_HANDLE_VALUE) {
        set_error(error, error_from_windows(failure));
        return kInvalidFile;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        set_error(error, kErrorAccessDenied);
        return kInvalidFile;
    }
    set_error(error, kErrorNone);
    return reinterpret_cast<FileHandle>(file);
}

}  // namespace

FileHandle file_open_read(const char* path, int* error) {
    std::wstring wide;
    if (!file_call_path(path, wide)) {
        set_error(error, kErrorInvalidName);
        return kInvalidFile;
    }
    // A folder cannot be opened this way (access denied), as on POSIX.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return disk_file_only(file, file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS, error);
}

int file_size(FileHandle file, std::uint64_t* size) {
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(handle(file), &bytes)) {
        return last_windows_error();
    }
    *size = static_cast<std::uint64_t>(bytes.QuadPart);
    return kErrorNone;
}

int file_identity(FileHandle file, FileIdentity& identity) {
    identity = FileIdentity{};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle(file), &information)) {
        return last_windows_error();
    }
    // FILETIME counts 100 ns steps since 1601-01-01; 1970 is this many later.
    constexpr std::int64_t kSteps1601To1970 = 116'444'736'000'000'000;
    const auto written = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    identity.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                       GetFileType(handle(file)) == FILE_TYPE_DISK;
    identity.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    identity.modified_ns = (written - kSteps1601To1970) * 100;
    identity.device = information.dwVolumeSerialNumber;
    identity.file_id = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return kErrorNone;
}

long file_read(FileHandle file, void* buffer, std::size_t count, int* error) {
    DWORD got = 0;
    if (!ReadFile(handle(file), buffer, chunk(count), &got, nullptr)) {
        set_error(error, last_windows_error());
        return -1;
    }
    return static_cast<long>(got);
}

FileHandle file_create_new(const char* path, int* error) {
    std::wstring wide;
    if (!file_call_path(path, wide)) {
        set_error(error, kErrorInvalidName);
        return kInvalidFile;
    }
    if (has_overlong_name(wide)) {
        set_error(error, kErrorFilenameTooLong);
        return kInvalidFile;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_error(error, taken_as_file_exists(last_windows_error()));
        return kInvalidFile;
    }
    set_error(error, kErrorNone);
    return reinterpret_cast<FileHandle>(file);
}

FileHandle file_open_write(const char* path, int* error) {
    std::wstring wide;
    if (!file_call_path(path, wide)) {
        set_error(error, kErrorInvalidName);
        return kInvalidFile;
    }
    // A virus scanner may hold the file for a moment after it was closed, as
    // it does before a rename.
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD failure = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kRenameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        if (attempt > 0) Sleep(kRenamePauseMs);
        file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            failure = GetLastError();
            if (failure != ERROR_SHARING_VIOLATION) break;
        }
    }
    return disk_file_only(file, failure, error);
}

long file_write(FileHandle file, const void* bytes, std::size_t count, int* error) {
    const char* next = static_cast<const char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(handle(file), next, chunk(left), &written, nullptr)) {
            set_error(error, last_windows_error());
            return -1;
        }
        next += written;
        left -= written;
    }
    return static_cast<long>(count);
}

int file_cut_at(FileHandle file, std::uint64_t length) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle(file), end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle(file))) {
        return last_windows_error();
    }
    return kErrorNone;
}

int file_seek(FileHandle file, std::uint64_t offset) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle(file), position, nullptr, FILE_BEGIN) ? kErrorNone : last_windows_error();
}

// The system's cache writes back on its own; the one flush before the rename
// waits for the rest.
void file_start_writeback(FileHandle, std::uint64_t, std::uint64_t) {}

int file_sync(FileHandle file) { return FlushFileBuffers(handle(file)) ? kErrorNone : last_windows_error(); }

FileHandle file_duplicate(FileHandle file, int* error) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle(file), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        set_error(error, last_windows_error());
        return kInvalidFile;
    }
    return reinterpret_cast<FileHandle>(copy);
}

// FlushFileBuffers on the writer's own handle would hold its writes until the
// flush ends, and the upload's file shares no write access for a second
// handle: the final flush does it all.
int file_sync_behind(FileHandle) { return kErrorNone; }

void file_close(FileHandle file) {
    if (file != kInvalidFile) {
        CloseHandle(handle(file));
    }
}

bool file_name_is_plain(std::string_view name) { return is_windows_plain_file_name(name); }

std::size_t file_name_units(std::string_view name) {
    // One unit per UTF-8 sequence, two for one of four bytes (a surrogate pair).
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

int file_rename_new(const char* from, const char* to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (!file_call_path(from, wide_from) || !file_call_path(to, wide_to)) {
        return kErrorInvalidName;
    }
    if (has_overlong_name(wide_to)) return kErrorFilenameTooLong;
    // A virus scanner or the search indexer opens a fresh file for a moment
    // and refuses the move meanwhile: the complete upload is not given up
    // for that. Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        if (attempt > 0) Sleep(kRenamePauseMs);
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0)) {
            return kErrorNone;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    }
    return taken_as_file_exists(error_from_windows(error));
}

int file_delete(const char* path) {
    std::wstring wide;
    if (!file_call_path(path, wide)) return kErrorInvalidName;
    return DeleteFileW(wide.c_str()) ? kErrorNone : last_windows_error();
}

int folder_free_bytes(const char* path, std::uint64_t& free_bytes) {
    std::wstring wide;
    if (!file_call_path(path, wide)) return kErrorInvalidName;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return last_windows_error();
    free_bytes = available.QuadPart;
    return kErrorNone;
}

int path_exists(const char* path) {
    std::wstring wide;
    if (!file_call_path(path, wide)) return 0;
    return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int folder_create(const char* path) {
    std::wstring wide;
    if (!file_call_path(path, wide)) return kErrorInvalidName;
    if (has_overlong_name(wide)) return kErrorFilenameTooLong;
    return CreateDirectoryW(wide.c_str(), nullptr) ? kErrorNone : taken_as_file_exists(last_windows_error());
}

int folder_take_plain(const char* path) {
    std::wstring wide;
    if (!file_call_path(path, wide)) return kErrorInvalidName;
    if (has_overlong_name(wide)) return kErrorFilenameTooLong;
    if (CreateDirectoryW(wide.c_str(), nullptr)) return kErrorNone;
    const int error = taken_as_file_exists(last_windows_error());
    if (error != kErrorFileExists) return error;
    // A junction or a symbolic link is a reparse point: never gone through.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_windows_error();
    const bool plain = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return plain ? kErrorNone : kErrorFileExists;
}

std::FILE* file_open_append(const char* path, int* error) {
    std::wstring wide;
    if (!file_call_path(path, wide)) {
        set_error(error, kErrorInvalidName);
        return nullptr;
    }
    // Text mode: each line ends with CR LF on disk, as Windows editors expect.
    std::FILE* file = _wfopen(wide.c_str(), L"a");
    set_error(error, file != nullptr ? kErrorNone : last_windows_error());
    return file;
}

int profile_directory(char* out, std::size_t capacity) {
    std::wstring profile;
    if (!profile_wide(profile)) {
        const int error = last_windows_error();
        copy_out("", out, capacity);
        return error != kErrorNone ? error : kErrorNotFound;
    }
    return utf8_path_from_wide(profile.data(), profile.size(), out, capacity);
}

int download_folder(char* out, std::size_t capacity) {
    // The known folder, which the user may have moved away from the profile.
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY, nullptr, &known)) &&
        known != nullptr && known[0] != L'\0') {
        const int result = utf8_path_from_wide(known, std::wcslen(known), out, capacity);
        CoTaskMemFree(known);
        return result;
    }
    CoTaskMemFree(known);
    const int result = profile_directory(out, capacity);
    if (result == kErrorInsufficientBuffer) return result;
    const int appended = append_to_path(out, capacity, "/Downloads");
    return appended != kErrorNone ? appended : result;
}

int user_name(char* out, std::size_t capacity) {
    // Every page names the user: the account is looked up once per run.
    struct Account {
        int result = kErrorNone;
        char name[1024] = {};
    };
    static const Account account = [] {
        Account found;
        wchar_t name[257] = {};
        DWORD length = 257;
        if (!GetUserNameW(name, &length)) {
            found.result = last_windows_error();
            return found;
        }
        found.result = utf8_from_wide(name, std::wcslen(name), found.name, sizeof found.name);
        return found;
    }();
    if (account.result != kErrorNone) {
        copy_out("", out, capacity);
        return account.result;
    }
    return copy_out(account.name, out, capacity);
}

int current_directory(char* out, std::size_t capacity) {
    if (capacity == 0) return kErrorInsufficientBuffer;
    out[0] = '\0';
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return last_windows_error();
    std::wstring directory(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, directory.data());
    if (length == 0 || length >= needed) return length == 0 ? last_windows_error() : kErrorInsufficientBuffer;
    return utf8_path_from_wide(directory.data(), length, out, capacity);
}

namespace {

bool holds_pages(const char* folder) {
    std::wstring wide;
    if (!wide_path(folder, wide)) return false;
    if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
    wide += L"html";
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder of the program file: a shortcut that starts it elsewhere still
// finds the pages unpacked beside it.
int program_folder(char* out, std::size_t capacity) {
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length >= program.size()) return kErrorInsufficientBuffer;
    std::size_t end = length;
    while (end > 0 && program[end - 1] != L'\\' && program[end - 1] != L'/') --end;
    if (end == 0) return kErrorPathNotFound;
    // Keeps a drive's root whole ("C:\").
    const std::size_t folder_length = end > 1 && program[end - 2] != L':' ? end - 1 : end;
    return utf8_path_from_wide(program.data(), folder_length, out, capacity);
}

}  // namespace

int site_directory(char* out, std::size_t capacity) {
    const int result = current_directory(out, capacity);
    if (result != kErrorNone || holds_pages(out)) return result;
    std::array<char, 4096> beside{};
    if (program_folder(beside.data(), beside.size()) != kErrorNone || !holds_pages(beside.data())) {
        return kErrorNone;
    }
    const std::size_t length = std::strlen(beside.data());
    if (length >= capacity) return kErrorNone;
    std::memcpy(out, beside.data(), length + 1);
    return kErrorNone;
}

bool open_folder_in_shell(const char* path) {
    std::wstring folder;
    if (!wide_path(path, folder)) return false;
    // The shell may take a while to show the window: the request that asked
    // for it waits a moment for the shell's word, no longer; a shell still at
    // work then counts as having taken the folder.
    const auto verdict = std::make_shared<ShellVerdict>();
    g_helpers_running.fetch_add(1);
    std::thread(show_folder, std::move(folder), verdict).detach();
    std::unique_lock<std::mutex> lock(verdict->mutex);
    verdict->told.wait_for(lock, std::chrono::milliseconds(kFolderHelperVerdictMs),
                           [&] { return verdict->known; });
    return !verdict->known || verdict->opened;
}

bool folder_helper_running() { return g_helpers_running.load() > 0; }

char path_separator_shown() { return '\\'; }

}  // namespace bw
