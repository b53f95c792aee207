#pragma once
// Files, folders and the user's profile. Paths are narrow texts with "/" as
// separator. Errors are the program's codes (errors.h).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <cstdio>

namespace bw {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// Opens an existing regular file for reading (shared reading allowed).
FileHandle file_open_read(const char* path, int* error);
int file_size(FileHandle file, std::uint64_t* size);

// What tells one state of a file from another: a file offered for download
// is served only while these still read as they did when it was offered.
struct FileIdentity {
    bool regular;               // a plain file on disk (not a folder or a device)
    std::uint64_t size;         // bytes
    std::int64_t modified_ns;   // last write, nanoseconds since 1970-01-01 UTC
    std::uint64_t device;       // the volume that holds it
    std::uint64_t file_id;      // the file's number on that volume
};
// Of an open file (a folder opened as one reads as not regular). 0, or an
// error code with identity zero-filled.
int file_identity(FileHandle file, FileIdentity& identity);
// Count read, 0 at the end, -1 on failure (error in *error when given).
long file_read(FileHandle file, void* buffer, std::size_t count, int* error = nullptr);

// Creates a new file for writing; fails with kErrorFileExists when the name is
// taken (never truncates or replaces). Its name may be deleted while it is
// open; the file is then gone once closed.
FileHandle file_create_new(const char* path, int* error);
// Opens an existing regular file for writing, at its start, keeping its bytes
// (an upload's temporary file, closed between the requests that add to
// it). On POSIX a symbolic link in its place is refused.
FileHandle file_open_write(const char* path, int* error);
// Writes all bytes; count or -1.
long file_write(FileHandle file, const void* bytes, std::size_t count, int* error = nullptr);
// Drops everything from length on, so that the file ends there, and moves the
// write position to that end. 0, or an error code.
int file_cut_at(FileHandle file, std::uint64_t length);
// Moves the read and write position to offset (a download that resumes part
// of the way in). 0, or an error code.
int file_seek(FileHandle file, std::uint64_t offset);
// Starts writing a range of the file to disk without waiting for it, so the
// final flush is short. May do nothing.
void file_start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t length);
// Waits until the file's data is on disk.
int file_sync(FileHandle file);
// A second handle to the same open file, which stays usable when the first
// is closed (a thread that flushes the file keeps its own). kInvalidFile and
// the error code in *error when none can be made.
FileHandle file_duplicate(FileHandle file, int* error);
// Flushes the data written to file so far to disk, called on another thread
// while the writer goes on. 0, or an error code: a failure found here may not
// be reported again by the final file_sync. A backend whose flush would hold
// up the writes meanwhile does nothing.
int file_sync_behind(FileHandle file);
void file_close(FileHandle file);

// Whether the file system stores a file under exactly this name as a plain
// file of a folder. The name is one path component, already free of "/",
// backslashes and control bytes. Windows refuses device names ("CON",
// "NUL.txt"), ":" (a stream), < > " | ? * and a trailing dot or space; POSIX
// takes them all.
bool file_name_is_plain(std::string_view name);

// Marks a stored file as one that came from another computer, so that the
// desktop warns before running it (Windows: the Internet zone, as browsers
// mark downloads, and the virus scanner where the shell offers it). 0, or
// kErrorAccessDenied when the scanner took the file away. A file system that
// cannot hold the mark, and a platform without one, keep the file unmarked.
int file_mark_from_network(const char* path);

// The length of one name as the file system counts it against its limit of
// kFileNameUnitsMax: UTF-8 bytes on POSIX, UTF-16 units on Windows (NTFS
// stores 255 "é", 510 bytes). The name is valid UTF-8.
inline constexpr std::size_t kFileNameUnitsMax = 255;
std::size_t file_name_units(std::string_view name);

// Renames from to to, never replacing an existing to (kErrorFileExists then).
int file_rename_new(const char* from, const char* to);
int file_delete(const char* path);
// The bytes the user may still write on the file system that holds path. 0,
// or an error code.
int folder_free_bytes(const char* path, std::uint64_t& free_bytes);
// 1 when something exists at path, else 0.
int path_exists(const char* path);
// Creates one folder level (mode 0755 on POSIX); 0, or an error code
// (kErrorFileExists when the name is taken).
int folder_create(const char* path);
// Makes path a folder of its own: creates it, or takes the one already there
// when it is a real folder. 0, or kErrorFileExists when the name holds a file,
// a symbolic link or (on Windows) any other reparse point, which is never
// followed; another error code when it cannot be created.
int folder_take_plain(const char* path);
// Opens a text file for appending, creating it when missing; nullptr on
// failure (the reason in *error when given).
std::FILE* file_open_append(const char* path, int* error = nullptr);

// The separator a path is shown to the user with: "/" on POSIX, a backslash
// on Windows.
char path_separator_shown();

// The user's profile (home) directory without a trailing "/"; 0 or an error.
int profile_directory(char* out, std::size_t capacity);
// The user's Downloads folder without a trailing "/": the profile's
// "Downloads", or the folder the desktop names as such. Without a profile it
// reads "/Downloads". 0, kErrorInsufficientBuffer (out empty) when it does not
// fit, or another error code with the fallback text in out.
int download_folder(char* out, std::size_t capacity);
// The name of the account the program runs as; 0 or an error.
int user_name(char* out, std::size_t capacity);
// The process's current directory; 0 or an error.
int current_directory(char* out, std::size_t capacity);
// The folder the pages and images are read from: the current directory when
// it holds an "html" folder; else the folder an installation keeps them in,
// found from the program file itself (on Linux ../share/brindleway/site beside
// its bin folder, on Windows the program's own folder) when that one holds
// "html"; else still the current directory. 0, or the error of reading the
// current directory.
int site_directory(char* out, std::size_t capacity);
// Shows the folder to the user of the PC in the desktop shell by starting the
// shell's helper for it. True when the helper started and did not report a
// failure within a moment (kFolderHelperVerdictMs); false when there is no
// helper, it could not start, or it gave up at once (no desktop session, no
// file manager). The helper is never waited for beyond that moment.
bool open_folder_in_shell(const char* path);
inline constexpr unsigned kFolderHelperVerdictMs = 1500;
// True while a helper started by open_folder_in_shell is still running; false
// when none is, or when the platform cannot tell (the shell handed the folder
// to a process of its own).
bool folder_helper_running();

}  // namespace bw
