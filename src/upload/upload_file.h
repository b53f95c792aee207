#pragma once
// The files of one upload in the download directory: a temporary file created
// exclusively, then renamed to a name that is still free. No existing file is
// ever replaced or truncated.

#include <array>
#include <cstddef>

#include "platform/fs.h"
#include "upload/part_header.h"

namespace bw {

using UploadPath = std::array<char, 1024>;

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

// "<stem> (n)<ext>", the extension being the name's last "." and what follows
// unless that "." begins the name. 0, or -1 when it does not fit.
int numbered_name(const char* name, unsigned n, FileName& numbered);

}  // namespace bw
