#pragma once
// The files of one upload in the download directory: a temporary file created
// exclusively, then renamed to a name that is still free. No existing file is
// ever replaced or truncated.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/fs.h"
#include "upload/flush_behind.h"
#include "upload/upload_registry.h"
#include "upload/part_header.h"

namespace bw {

using UploadPath = std::array<char, 1024>;

// A file being written is flushed to disk behind the writes each time it has
// grown by this much (a flush under way is not waited for: the next write
// asks again). Handing data to the disk does not make the disk keep it: a
// virtual disk whose host holds the writes only writes them out when flushed,
// and one flush of a whole large file at its end kept the answer waiting
// for a third of the upload's time.
inline constexpr std::uint64_t kFlushBehindStep = 32ull * 1024 * 1024;

// Tries "<name>.tmp", then "<name>.1.tmp", "<name>.2.tmp", ... in directory
// (which ends with "/"); a name the file system takes is cut short in front
// of the suffix where the whole would pass its limit (file_name_units).
// Returns the open file and its path, or kInvalidFile with the error code in
// *error.
FileHandle create_upload_file(const char* directory, const char* name, UploadPath& temp_path, int* error);

// Renames the temporary file to "<name>", or when that is taken to
// "<stem> (1)<ext>", "<stem> (2)<ext>", ... Fills stored with the name used,
// and marks the stored file as one from another computer. 0, or an error code.
int store_upload_file(const char* temp_path, const char* directory, const char* name, FileName& stored);

// The file one upload is received into: created under a temporary name no
// other file has, appended to, handed to the disk as it fills, and in the end
// either committed (flushed and renamed to a free name) or abandoned
// (removed). From creation to its end it is recorded with the stop paths,
// which remove it when the program is stopped meanwhile. It stays where it
// was created: the stop paths know it by its address. One thread at a time
// works on it; its owner sees to that.
struct UploadFile {
    FileHandle handle = kInvalidFile;  // open while bytes are being added
    UploadPath temp_path{};
    UploadFileSlot slot;
    std::uint64_t end = 0;             // where the next byte goes
    std::uint64_t writeback_from = 0;  // where the data not yet handed to the disk begins
    std::uint64_t flush_asked_at = 0;  // the end when a flush behind the writes was last asked
    FlushBehind* flusher = nullptr;    // started once the file grows large; ended by the commit, the
                                       // abandon, or a close that finds it idle
    int flush_failure = 0;             // a flush behind the writes failed: the commit fails with it
};

// Creates the temporary file for name in directory (which ends with "/") as
// create_upload_file does, open and empty. 0, or the error code (nothing
// left behind).
int upload_file_create(UploadFile& file, const char* directory, const char* name);
// Opens the closed file again and cuts it back to length, where the next
// byte then goes: bytes of a write that failed part-way are dropped. 0, or
// the error code (the file stays closed).
int upload_file_reopen(UploadFile& file, std::uint64_t length);
// Writes all bytes at the end. 0, or the error code (how much of them reached
// the file is unknown: a reopen at the length known good drops the rest).
int upload_file_append(UploadFile& file, const void* bytes, std::size_t count);
// Closes the file, which stays under its temporary name for a later reopen
// (and with the stop paths). A flush behind the writes still under way goes
// on with a handle of its own: the commit or the abandon waits for it.
void upload_file_close(UploadFile& file);
// Flushes the file to disk, closes it and stores it as store_upload_file
// does under name in directory, stored filled with the name used. 0, or the
// error code: the temporary file is then removed. Either way the file is done.
int upload_file_commit(UploadFile& file, const char* directory, const char* name, FileName& stored);
// Closes and removes the temporary file.
void upload_file_abandon(UploadFile& file);

// "<stem> (n)<ext>", the extension being the name's last "." and what follows
// unless that "." begins the name. 0, or -1 when it does not fit.
int numbered_name(const char* name, unsigned n, FileName& numbered);

}  // namespace bw
