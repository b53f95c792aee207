#include <cstring>

#include "platform/errors.h"
#include "platform/fs.h"
#include "upload/download_directory.h"

namespace bw {

void get_download_directory(std::array<char, 1024>& directory) {
    directory.fill('\0');
    // One byte is kept back for the final "/".
    if (download_folder(directory.data(), directory.size() - 1) == kErrorInsufficientBuffer) {
        // A cut path would name some other folder: better none at all.
        directory.fill('\0');
        return;
    }
    const std::size_t length = std::strlen(directory.data());
    directory[length] = '/';
}

int ensure_download_directory() {
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    if (directory[0] == '\0') {
        return kErrorFilenameTooLong;
    }
    if (path_exists(directory.data()) != 0) {
        return kErrorNone;
    }
    const int result = folder_create(directory.data());
    return result == kErrorFileExists ? kErrorNone : result;
}

void open_download_directory() {
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    if (directory[0] != '\0') {
        open_folder_in_shell(directory.data());
    }
}

}  // namespace bw
