#include <cstring>
#include <mutex>

#include "platform/clock.h"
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
    return ensure_download_directory(directory);
}

int ensure_download_directory(const std::array<char, 1024>& directory) {
    if (directory[0] == '\0') {
        return kErrorFilenameTooLong;
    }
    if (path_exists(directory.data()) != 0) {
        return kErrorNone;
    }
    const int result = folder_create(directory.data());
    return result == kErrorFileExists ? kErrorNone : result;
}

bool folder_helper_may_start(FolderHelperGate& gate, std::uint64_t now_ms, bool helper_running) {
    if (helper_running || (gate.started && now_ms - gate.last_start_ms < kFolderHelperSpacingMs)) {
        return false;
    }
    gate.started = true;
    gate.last_start_ms = now_ms;
    return true;
}

bool open_download_directory() {
    static std::mutex gate_mutex;
    static FolderHelperGate gate;  // under gate_mutex
    std::array<char, 1024> directory{};
    get_download_directory(directory);
    if (directory[0] == '\0') {
        return false;
    }
    const std::lock_guard<std::mutex> lock(gate_mutex);
    const FolderHelperGate before = gate;
    if (!folder_helper_may_start(gate, monotonic_ms(), folder_helper_running())) {
        // Only a helper that started holds the gate: its window is on its way.
        return true;
    }
    if (open_folder_in_shell(directory.data())) return true;
    // Nothing started: the next request may try again at once.
    gate = before;
    return false;
}

}  // namespace bw
