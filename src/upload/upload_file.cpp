#include "upload/upload_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/errors.h"

namespace bw {
namespace {

// Bounds on the free names tried before giving up.
constexpr unsigned kTempNameAttempts = 100;
constexpr unsigned kStoredNameAttempts = 9999;
// Written data is handed to the disk in steps of this size as it comes, so
// the final flush is short.
constexpr std::uint64_t kWritebackStep = 8ull * 1024 * 1024;

// What the temporary name starts with: the name itself, cut short when the
// name fits the file system's limit but the name and its (ASCII) suffix
// together do not, so that every name that can be stored can be received.
// The limit is counted as the file system counts it (bytes on Linux, UTF-16
// units on Windows); the cut never splits a UTF-8 sequence. A name beyond
// the limit is left for the file system to judge.
std::string_view temp_stem(std::string_view name, std::size_t suffix_length) {
    const std::size_t units = file_name_units(name);
    if (units > kFileNameUnitsMax || units + suffix_length <= kFileNameUnitsMax) return name;
    std::size_t cut = name.size();
    do {
        --cut;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    } while (cut > 0 && file_name_units(name.substr(0, cut)) + suffix_length > kFileNameUnitsMax);
    return name.substr(0, cut);
}

// 0, or -1 when the text does not fit.
template <std::size_t N>
int join(std::array<char, N>& out, std::string_view a, std::string_view b, std::string_view c = {},
         std::string_view d = {}) {
    const std::size_t length = a.size() + b.size() + c.size() + d.size();
    if (length >= N) return -1;
    out.fill('\0');
    char* at = out.data();
    for (const std::string_view part : {a, b, c, d}) {
        if (!part.empty()) std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    return 0;
}

// Ends the flushing thread; a failed flush stays with the file until its
// commit, which then fails: the flush of the same handle at the end need not
// report it again.
void end_flush_behind(UploadFile& file) {
    const int failure = flush_behind_end(file.flusher);
    file.flusher = nullptr;
    if (file.flush_failure == 0) file.flush_failure = failure;
}

}  // namespace

FileHandle create_upload_file(const char* directory, const char* name, UploadPath& temp_path, int* error) {
    for (unsigned attempt = 0; attempt <= kTempNameAttempts; ++attempt) {
        char number[16] = {};
        if (attempt > 0) std::snprintf(number, sizeof number, ".%u", attempt);
        constexpr std::string_view kSuffix = ".tmp";
        const std::string_view stem = temp_stem(name, std::strlen(number) + kSuffix.size());
        if (join(temp_path, directory, stem, number, kSuffix) != 0) {
            *error = kErrorFilenameTooLong;
            return kInvalidFile;
        }
        int failure = 0;
        const FileHandle file = file_create_new(temp_path.data(), &failure);
        if (file != kInvalidFile) return file;
        if (failure != kErrorFileExists) {
            *error = failure;
            return kInvalidFile;
        }
    }
    *error = kErrorFileExists;
    return kInvalidFile;
}

int numbered_name(const char* name, unsigned n, FileName& numbered) {
    const std::string_view text(name);
    std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0) dot = text.size();
    char number[16] = {};
    std::snprintf(number, sizeof number, " (%u)", n);
    return join(numbered, text.substr(0, dot), number, text.substr(dot));
}

int store_upload_file(const char* temp_path, const char* directory, const char* name, FileName& stored) {
    for (unsigned attempt = 0; attempt <= kStoredNameAttempts; ++attempt) {
        if (attempt == 0) {
            if (join(stored, name, "") != 0) return kErrorFilenameTooLong;
        } else if (numbered_name(name, attempt, stored) != 0) {
            return kErrorFilenameTooLong;
        }
        UploadPath final_path;
        if (join(final_path, directory, stored.data()) != 0) return kErrorFilenameTooLong;
        const int result = file_rename_new(temp_path, final_path.data());
        if (result == kErrorNone) return file_mark_from_network(final_path.data());
        if (result != kErrorFileExists) return result;
    }
    return kErrorFileExists;
}

int upload_file_create(UploadFile& file, const char* directory, const char* name) {
    // Recorded before the file exists, so that a stop arriving in between
    // still finds it.
    register_upload_file(file.slot);
    int error = 0;
    file.handle = create_upload_file(directory, name, file.temp_path, &error);
    if (file.handle == kInvalidFile) {
        unregister_upload_file(file.slot);
        file.temp_path.fill('\0');
        return error != 0 ? error : kErrorInternal;
    }
    set_upload_file(file.slot, file.handle, file.temp_path.data());
    file.end = 0;
    file.writeback_from = 0;
    file.flush_asked_at = 0;
    file.flush_failure = 0;
    return 0;
}

int upload_file_reopen(UploadFile& file, std::uint64_t length) {
    if (file.handle == kInvalidFile) {
        int error = 0;
        const FileHandle handle = file_open_write(file.temp_path.data(), &error);
        if (handle == kInvalidFile) return error != 0 ? error : kErrorInternal;
        file.handle = handle;
        set_upload_file(file.slot, handle, file.temp_path.data());
    }
    const int cut = file_cut_at(file.handle, length);
    if (cut != 0) {
        upload_file_close(file);
        return cut;
    }
    file.end = length;
    if (file.writeback_from > length) file.writeback_from = length;
    if (file.flush_asked_at > length) file.flush_asked_at = length;
    return 0;
}

int upload_file_append(UploadFile& file, const void* bytes, std::size_t count) {
    if (count == 0) return 0;
    int error = 0;
    if (file_write(file.handle, bytes, count, &error) < 0) return error != 0 ? error : kErrorInternal;
    file.end += count;
    if (file.end - file.writeback_from >= kWritebackStep) {
        file_start_writeback(file.handle, file.writeback_from, file.end - file.writeback_from);
        file.writeback_from = file.end;
    }
    // The flush behind the writes starts with the first step, so a small
    // file costs no thread.
    if (file.end - file.flush_asked_at >= kFlushBehindStep) {
        if (file.flusher == nullptr) {
            file.flusher = flush_behind_start(file.handle);
            // Without a thread the next try is a step later.
            if (file.flusher == nullptr) file.flush_asked_at = file.end;
        }
        if (file.flusher != nullptr && flush_behind_ask(*file.flusher)) file.flush_asked_at = file.end;
    }
    return 0;
}

void upload_file_close(UploadFile& file) {
    // A flush under way carries on with its own handle; the commit waits for it.
    int failure = 0;
    file.flusher = flush_behind_rest(file.flusher, failure);
    if (file.flush_failure == 0) file.flush_failure = failure;
    if (file.handle == kInvalidFile) return;
    // The handle leaves the slot first, so a stop never meets a closed one.
    set_upload_file(file.slot, kInvalidFile, file.temp_path.data());
    file_close(file.handle);
    file.handle = kInvalidFile;
}

int upload_file_commit(UploadFile& file, const char* directory, const char* name, FileName& stored) {
    // Success means the file is on disk.
    end_flush_behind(file);
    int result = file.flush_failure;
    if (result == 0) result = file.handle != kInvalidFile ? file_sync(file.handle) : kErrorInternal;
    upload_file_close(file);
    if (result == 0) result = store_upload_file(file.temp_path.data(), directory, name, stored);
    // Not in place means not stored: the temporary file goes.
    if (result != 0) file_delete(file.temp_path.data());
    unregister_upload_file(file.slot);
    file.temp_path.fill('\0');
    return result;
}

void upload_file_abandon(UploadFile& file) {
    end_flush_behind(file);
    upload_file_close(file);
    file_delete(file.temp_path.data());
    unregister_upload_file(file.slot);
    file.temp_path.fill('\0');
}

}  // namespace bw
