#include "service/shutdown_state.h"

#include <cstring>

namespace bw {
namespace {

void empty_slot(UploadFileSlot& slot) {
    slot.file = kInvalidFile;
    slot.path.fill('\0');
}

}  // namespace

ShutdownState& shutdown_state() {
    static ShutdownState state;
    return state;
}

// A slot may hold a path without a handle: the file is closed but not yet
// renamed into place, and a stop must still remove it.
void set_upload_file(Service service, FileHandle file, const char* path) {
    ShutdownState& state = shutdown_state();
    const std::lock_guard<std::mutex> lock(state.upload_mutex);
    UploadFileSlot& slot = state.upload_files[static_cast<std::size_t>(service)];
    empty_slot(slot);
    slot.file = file;
    if (path != nullptr) std::strncpy(slot.path.data(), path, slot.path.size() - 1);
}

void clear_upload_file(Service service) {
    ShutdownState& state = shutdown_state();
    const std::lock_guard<std::mutex> lock(state.upload_mutex);
    empty_slot(state.upload_files[static_cast<std::size_t>(service)]);
}

void discard_upload_files() {
    ShutdownState& state = shutdown_state();
    const std::lock_guard<std::mutex> lock(state.upload_mutex);
    for (UploadFileSlot& slot : state.upload_files) {
        if (slot.file != kInvalidFile) file_close(slot.file);
        if (slot.path[0] != '\0') file_delete(slot.path.data());
        empty_slot(slot);
    }
}

}  // namespace bw
