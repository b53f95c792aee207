#include "upload/upload_registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// One mutex guards the list and every recorded slot's fields: the uploads'
// threads write their own slots under it, and a stop path reads them all.

namespace bw {
namespace {

struct UploadBook {
    std::mutex mutex;
    std::vector<UploadFileSlot*> slots;
};

UploadBook& upload_book() {
    static UploadBook book;
    return book;
}

void empty_slot(UploadFileSlot& slot) {
    slot.file = kInvalidFile;
    slot.path.fill('\0');
}

}  // namespace

void register_upload_file(UploadFileSlot& slot) {
    UploadBook& book = upload_book();
    const std::lock_guard<std::mutex> lock(book.mutex);
    empty_slot(slot);
    book.slots.push_back(&slot);
}

void set_upload_file(UploadFileSlot& slot, FileHandle file, const char* path) {
    const std::lock_guard<std::mutex> lock(upload_book().mutex);
    empty_slot(slot);
    slot.file = file;
    if (path != nullptr) std::strncpy(slot.path.data(), path, slot.path.size() - 1);
}

void unregister_upload_file(UploadFileSlot& slot) {
    UploadBook& book = upload_book();
    const std::lock_guard<std::mutex> lock(book.mutex);
    const auto found = std::find(book.slots.begin(), book.slots.end(), &slot);
    if (found != book.slots.end()) book.slots.erase(found);
    empty_slot(slot);
}

// Only the names go: the upload's thread may be writing through its handle
// at this moment, and closing it under that thread could hand the number to
// another file. The process ends right after, which closes every handle and
// with it the last trace of the file.
void discard_upload_files() {
    UploadBook& book = upload_book();
    const std::lock_guard<std::mutex> lock(book.mutex);
    for (UploadFileSlot* slot : book.slots) {
        if (slot->path[0] != '\0') file_delete(slot->path.data());
        empty_slot(*slot);
    }
}

}  // namespace bw
