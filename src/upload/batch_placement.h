#pragma once
// Where a file of a folder the page sends goes, whichever way it comes (a
// resumable creation or a form post, each naming the batch in Upload-Batch):
// its path checked component by component, the folders on the way made below
// the batch's top folder, and the file's own name to create in the last one.

#include <cstdint>
#include <string_view>

#include "upload/part_header.h"
#include "upload/upload_file.h"

namespace bw {

struct BatchPlacement {
    UploadPath folder{};  // ends with "/"
    FileName name{};      // the file's own name, without its folders
    // Why the path was refused, in the words Upload-Refusal carries; null
    // for a refusal that gives none.
    const char* refusal = nullptr;
};

// The file whose path inside its folder is sent, of batch token from
// address, under directory (the Downloads folder, ending with "/"). 0 with
// placement filled, or the status that refuses it: 400 for a token that names
// no batch; 400 for a refused path and 409 for a file or a link in the way,
// both with refusal set and shown on the screen with the path as sent; else
// the status of the file system's error.
int place_batch_file(std::string_view token, std::uint32_t address, std::string_view sent, const char* directory,
                     BatchPlacement& placement);

// A stored file as the visitor and the screen are told of it: the folders
// below directory that hold it and the name it was stored under ("Photos
// (1)/2026/a (1).jpg"), or the name alone for a file in directory itself.
void stored_path_shown(const char* directory, const char* folder, const char* stored, FileName& shown);

}  // namespace bw
