#pragma once
// The folders the visitor sends: every file of one batch (the page's token,
// from one address) lands in ONE top folder, chosen when its first file
// arrives under the never-replace rule ("Photos", else "Photos (1)", ...), so
// two sends of the same folder never mix. Below it the file's path is made
// one folder at a time, and a name that holds a file or a link is refused:
// nothing is followed out of the top folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/clock.h"
#include "upload/folder_path.h"
#include "upload/part_header.h"
#include "upload/upload_file.h"

namespace bw {

// A token is 8 to 64 letters, digits, "-" or "_": the page draws it at random.
inline constexpr std::size_t kBatchTokenMin = 8;
inline constexpr std::size_t kBatchTokenMax = 64;
// Batches remembered at once; the one used longest ago makes room. A batch
// forgotten while its files still come goes on in a new "(n)" folder.
inline constexpr std::size_t kBatchFoldersMax = 256;
// A batch is remembered as long as an unfinished upload is kept.
inline constexpr std::uint64_t kBatchKeepMs = 24ull * 60 * 60 * 1000;

using BatchToken = std::array<char, kBatchTokenMax + 1>;

struct BatchFolder {
    bool in_use = false;
    BatchToken token{};
    std::uint32_t address = 0;
    // The top folder's name as sent, and the one it was given on the PC.
    FileName sent{};
    FileName given{};
    std::uint64_t last_used_ms = 0;
};

// Written by the connection threads of both services, each entry only under
// mutex; the folders themselves are created under it too, so two files of one
// batch that arrive together find one folder. All zero until used, so the
// program's table takes no memory before a folder arrives.
struct BatchFolders {
    std::mutex mutex;
    std::uint64_t (*clock)() = nullptr;  // none: monotonic_ms
    std::array<BatchFolder, kBatchFoldersMax> entries{};
};

// The program's one table.
BatchFolders& batch_folders();

bool is_batch_token(std::string_view text);

// The folder the file at path goes into for batch token from address:
// directory (the Downloads folder, ending with "/") + the batch's top folder
// (created now for a new batch) + the path's folders (created as needed),
// ending with "/"; shown is the file's path as stored, from the top folder
// on. 0, or an error code: kErrorFileExists when a name on the way holds a
// file or a link, kErrorFilenameTooLong when the path does not fit.
int batch_file_folder(BatchFolders& table, std::string_view token, std::uint32_t address, const FolderPath& path,
                      const char* directory, UploadPath& folder, FileName& shown);

void clear_batch_folders(BatchFolders& table);

}  // namespace bw
