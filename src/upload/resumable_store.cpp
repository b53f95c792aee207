#include "upload/resumable_store.h"

#include <chrono>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/random.h"

// One mutex guards the table. Creating, cutting and deleting a file are
// quick and happen under it; a write, the final flush and the rename can take
// long and happen outside it, the upload marked as writing or completing
// meanwhile so that nothing else touches its file.

namespace bw {
namespace {

using Lock = std::unique_lock<std::mutex>;

// A new id that matches one in the table is drawn again; 128 random bits
// make even a second draw a formality.
constexpr int kIdDraws = 4;

bool usable(const ResumableUpload& upload) { return upload.in_use && !upload.completing; }
bool incomplete(const ResumableUpload& upload) { return usable(upload) && !upload.completed; }

ResumableUpload* find_upload(ResumableStore& store, const UploadId& id, std::uint32_t address) {
    for (ResumableUpload& upload : store.uploads) {
        if (usable(upload) && upload.id == id && upload.address == address) return &upload;
    }
    return nullptr;
}

// The upload the lease still may write to, or nullptr.
ResumableUpload* leased_upload(ResumableStore& store, const AppendLease& lease) {
    if (lease.index < 0 || lease.index >= kResumableUploadsMax) return nullptr;
    ResumableUpload& upload = store.uploads[static_cast<std::size_t>(lease.index)];
    if (!usable(upload) || upload.id != lease.id || upload.lease_ticket != lease.ticket) return nullptr;
    return &upload;
}

int uploads_of(const ResumableStore& store, std::uint32_t address) {
    int count = 0;
    for (const ResumableUpload& upload : store.uploads) {
        if (upload.in_use && !upload.completed && upload.address == address) ++count;
    }
    return count;
}

bool id_taken(const ResumableStore& store, const UploadId& id) {
    for (const ResumableUpload& upload : store.uploads) {
        if (upload.in_use && upload.id == id) return true;
    }
    return false;
}

// Closes the file of an upload no append holds: a waiting upload keeps no
// file open (the stop paths still know it). An append that began while the
// caller waited for a takeover keeps its file.
void rest_file(ResumableUpload& upload) {
    if (upload.lease_ticket != 0 || upload.writing || !upload.receiving) return;
    upload_file_close(upload.receiving->file);
}

// The file goes, then the entry; never while a write runs on it.
void remove_upload(ResumableUpload& upload) {
    if (upload.receiving) upload_file_abandon(upload.receiving->file);
    upload = ResumableUpload{};
}

std::uint64_t keep_limit_ms(const ResumableStore& store, const ResumableUpload& upload) {
    return upload.completed ? kCompletedKeepMs : store.idle_limit_ms;
}

void expire_locked(ResumableStore& store) {
    const std::uint64_t now = store.clock();
    for (ResumableUpload& upload : store.uploads) {
        if (!usable(upload) || upload.writing) continue;
        if (now - upload.last_append_ms < keep_limit_ms(store, upload)) continue;
        if (upload.completed) {
            upload = ResumableUpload{};
        } else {
            remove_upload(upload);
        }
    }
}

// A free entry, else the completed one kept longest, else the unfinished
// one without bytes for the longest once that is room_idle_ms or more.
ResumableUpload* entry_for_new_upload(ResumableStore& store) {
    ResumableUpload* oldest = nullptr;
    ResumableUpload* idlest = nullptr;
    for (ResumableUpload& upload : store.uploads) {
        if (!upload.in_use) return &upload;
        if (!usable(upload) || upload.writing) continue;
        ResumableUpload*& best = upload.completed ? oldest : idlest;
        if (best == nullptr || upload.last_append_ms < best->last_append_ms) best = &upload;
    }
    if (oldest != nullptr) {
        *oldest = ResumableUpload{};
        return oldest;
    }
    if (idlest != nullptr && store.clock() - idlest->last_append_ms >= store.room_idle_ms) {
        remove_upload(*idlest);
        return idlest;
    }
    return nullptr;
}

// The sender starts over from the stored offset: what it sent before is no
// part of the speed of what it sends now.
void end_run(ResumableUpload& upload) {
    upload.run_bytes = 0;
    upload.run_ms = 0;
}

// Adds the lease's append to the upload's times.
void count_append(ResumableUpload& upload, const AppendLease& lease, std::uint64_t now_ms) {
    const std::uint64_t took = now_ms - lease.begun_ms;
    upload.sending_ms += took;
    upload.run_bytes += upload.offset - lease.begun_offset;
    upload.run_ms += took;
}

// Ends the running append of the upload, if any: its lease is gone at once,
// and a write of it in progress is waited for. The upload may be gone after
// the wait (cancelled or expired by another request meanwhile).
int take_over(ResumableStore& store, Lock& lock, ResumableUpload& upload) {
    const UploadId id = upload.id;
    if (upload.lease_ticket != 0) end_run(upload);
    upload.lease_ticket = 0;
    const bool ended = store.write_ended.wait_for(lock, std::chrono::milliseconds(kWriteEndWaitMs), [&] {
        return !upload.writing || !usable(upload) || upload.id != id;
    });
    if (!ended) return kResumableBusy;
    return usable(upload) && upload.id == id ? 0 : kResumableUnknown;
}

// The upload of id for address, with any running append of it ended and
// expired uploads gone first; null with the reason in result otherwise.
ResumableUpload* claim_upload(ResumableStore& store, Lock& lock, const UploadId& id, std::uint32_t address,
                              int& result) {
    expire_locked(store);
    ResumableUpload* upload = find_upload(store, id, address);
    result = upload == nullptr ? kResumableUnknown : take_over(store, lock, *upload);
    return result == 0 ? upload : nullptr;
}

// The checks of begin_append that need the upload's state, after any running
// append has ended.
int check_append(ResumableUpload& upload, const AppendRequest& request, std::uint64_t& stored_offset) {
    stored_offset = upload.offset;
    if (request.offset != upload.offset) return kResumableOffsetMismatch;
    if (request.length && upload.length && *request.length != *upload.length) return kResumableLengthMismatch;
    const std::optional<std::uint64_t> length = upload.length ? upload.length : request.length;
    if (length && *length < upload.offset) return kResumableLengthMismatch;
    if (length && request.content_length && *request.content_length > *length - upload.offset) {
        return kResumableLengthExceeded;
    }
    upload.length = length;
    return 0;
}

// The folder part of a path, with its final "/".
void folder_of(const UploadPath& path, UploadPath& folder) {
    folder.fill('\0');
    const char* slash = std::strrchr(path.data(), '/');
    if (slash != nullptr) std::memcpy(folder.data(), path.data(), static_cast<std::size_t>(slash - path.data()) + 1);
}

}  // namespace

ResumableStore& resumable_store() {
    static ResumableStore store;
    return store;
}

int create_resumable_upload(ResumableStore& store, const char* directory, std::uint32_t address, const char* name,
                            std::optional<std::uint64_t> length, UploadId& id) {
    if (std::strlen(name) >= kFileNameCapacity) return kErrorFilenameTooLong;
    Lock lock(store.mutex);
    expire_locked(store);
    if (uploads_of(store, address) >= kAddressResumableUploadsMax) return kResumableAddressFull;
    ResumableUpload* free_upload = entry_for_new_upload(store);
    if (free_upload == nullptr) return kResumableStoreFull;
    for (int draw = 0; draw < kIdDraws; ++draw) {
        const int drawn = secure_random(id.data(), id.size());
        if (drawn != 0) return drawn;
        if (!id_taken(store, id)) break;
        if (draw + 1 == kIdDraws) return kErrorInternal;
    }

    ResumableUpload& upload = *free_upload;
    upload.receiving.reset(new (std::nothrow) ResumableFile);
    if (!upload.receiving) return kErrorNotEnoughMemory;
    const int created = upload_file_create(upload.receiving->file, directory, name);
    if (created != 0) {
        upload = ResumableUpload{};
        return created;
    }
    rest_file(upload);
    upload.in_use = true;
    upload.id = id;
    upload.address = address;
    std::memcpy(upload.receiving->name.data(), name, std::strlen(name));
    upload.length = length;
    upload.last_append_ms = store.clock();
    return 0;
}

int begin_append(ResumableStore& store, const UploadId& id, std::uint32_t address, const AppendRequest& request,
                 AppendLease& lease, std::uint64_t& stored_offset) {
    Lock lock(store.mutex);
    int claimed = 0;
    ResumableUpload* upload = claim_upload(store, lock, id, address, claimed);
    if (upload == nullptr) return claimed;
    if (upload->completed) {
        stored_offset = upload->offset;
        return kResumableCompleted;
    }
    const int checked = check_append(*upload, request, stored_offset);
    if (checked != 0) {
        rest_file(*upload);
        return checked;
    }
    // Bytes of a write that failed part-way were never counted: they go.
    const int reopened = upload_file_reopen(upload->receiving->file, upload->offset);
    if (reopened != 0) return reopened;
    upload->lease_ticket = store.next_ticket++;
    // Beginning is no append yet: only stored bytes keep the upload.
    lease.begun_ms = store.clock();
    lease.index = static_cast<int>(upload - store.uploads.data());
    lease.id = id;
    lease.ticket = upload->lease_ticket;
    lease.offset = upload->offset;
    lease.begun_offset = upload->offset;
    lease.name = upload->receiving->name;
    lease.length = upload->length;
    return 0;
}

int append_bytes(ResumableStore& store, AppendLease& lease, const void* bytes, std::size_t count) {
    Lock lock(store.mutex);
    ResumableUpload* upload = leased_upload(store, lease);
    if (upload == nullptr) return kResumableSuperseded;
    if (upload->length && count > *upload->length - upload->offset) {
        // The upload can no longer come out as announced.
        remove_upload(*upload);
        return kResumableLengthExceeded;
    }
    // While writing is set, only this thread touches the upload's file.
    upload->writing = true;
    lock.unlock();
    const int error = upload_file_append(upload->receiving->file, bytes, count);
    const bool written = error == 0;
    lock.lock();
    upload->writing = false;
    if (written) {
        upload->offset += count;
        if (count > 0) upload->last_append_ms = store.clock();
    } else {
        upload->lease_ticket = 0;
        rest_file(*upload);
    }
    lease.offset = upload->offset;
    lock.unlock();
    store.write_ended.notify_all();
    return written ? 0 : error;
}

void end_append(ResumableStore& store, const AppendLease& lease, bool whole) {
    const Lock lock(store.mutex);
    ResumableUpload* upload = leased_upload(store, lease);
    if (upload == nullptr) return;
    upload->lease_ticket = 0;
    count_append(*upload, lease, store.clock());
    if (!whole) end_run(*upload);
    rest_file(*upload);
}

int complete_upload(ResumableStore& store, const AppendLease& lease, FileName& stored, std::uint64_t& size,
                    std::uint64_t& sending_ms, UploadRun* run, UploadPath* folder) {
    Lock lock(store.mutex);
    ResumableUpload* upload = leased_upload(store, lease);
    if (upload == nullptr) return kResumableSuperseded;
    upload->lease_ticket = 0;
    count_append(*upload, lease, store.clock());
    sending_ms = upload->sending_ms;
    if (run != nullptr) *run = UploadRun{upload->run_bytes, upload->run_ms};
    if (upload->length && *upload->length != upload->offset) {
        rest_file(*upload);
        return kResumableIncomplete;
    }
    upload->completing = true;
    lock.unlock();

    // Only this thread touches a completing upload: the flush and the rename
    // keep the table free for the others.
    size = upload->offset;
    UploadPath directory{};
    ResumableFile& receiving = *upload->receiving;
    folder_of(receiving.file.temp_path, directory);
    if (folder != nullptr) *folder = directory;
    const int result = upload_file_commit(receiving.file, directory.data(), receiving.name.data(), stored);

    lock.lock();
    if (result != 0) {
        *upload = ResumableUpload{};
        return result;
    }
    // Stored: the entry answers for its state with no name or file.
    upload->receiving.reset();
    upload->completing = false;
    upload->completed = true;
    upload->length = upload->offset;
    upload->last_append_ms = store.clock();
    return 0;
}

int upload_state(ResumableStore& store, const UploadId& id, std::uint32_t address, UploadState& state) {
    Lock lock(store.mutex);
    int claimed = 0;
    ResumableUpload* upload = claim_upload(store, lock, id, address, claimed);
    if (upload == nullptr) return claimed;
    // The append it took over may have left the file open.
    rest_file(*upload);
    end_run(*upload);
    state.offset = upload->offset;
    state.length = upload->length;
    state.complete = upload->completed;
    const std::uint64_t idle = store.clock() - upload->last_append_ms;
    const std::uint64_t limit = keep_limit_ms(store, *upload);
    state.remaining_ms = idle < limit ? limit - idle : 0;
    return 0;
}

int cancel_upload(ResumableStore& store, const UploadId& id, std::uint32_t address) {
    Lock lock(store.mutex);
    int claimed = 0;
    ResumableUpload* upload = claim_upload(store, lock, id, address, claimed);
    if (upload == nullptr) return claimed;
    if (upload->completed) {
        *upload = ResumableUpload{};
    } else {
        remove_upload(*upload);
    }
    return 0;
}

void expire_uploads(ResumableStore& store) {
    const Lock lock(store.mutex);
    expire_locked(store);
}

void clear_resumable_uploads(ResumableStore& store) {
    const Lock lock(store.mutex);
    for (ResumableUpload& upload : store.uploads) {
        if (incomplete(upload) && !upload.writing) remove_upload(upload);
        else if (usable(upload) && upload.completed) upload = ResumableUpload{};
    }
}

}  // namespace bw
