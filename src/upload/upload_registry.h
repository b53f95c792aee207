#pragma once
// The temporary files of the uploads running now, which the stop paths
// remove: recorded by the upload that creates one.

#include <array>

#include "platform/fs.h"

namespace bw {

// The temporary file of one running upload, owned by the upload. A slot may
// hold a path without a handle: the file is closed but not yet renamed into
// place, and a stop must still remove it.
struct UploadFileSlot {
    FileHandle file = kInvalidFile;
    std::array<char, 1024> path{};
};

// Records the slot of an upload that is about to create its temporary file,
// fills it, and forgets it once the file is in place or removed. Any number
// of uploads may run at once.
void register_upload_file(UploadFileSlot& slot);
void set_upload_file(UploadFileSlot& slot, FileHandle file, const char* path);
void unregister_upload_file(UploadFileSlot& slot);
// Deletes every temporary upload file still recorded; an open one is gone
// once the process has ended.
void discard_upload_files();

}  // namespace bw
