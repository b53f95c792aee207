/*
 * Turns a batch token and the path sent with a file into a folder and a name to store it under, or
 * into a status that refuses it. Token and path are checked before any folder is made, so a
 * malformed request creates nothing. A separate function builds the path shown for a stored file.
 */
#include "upload/batch_placement.h"

#include <cstring>

#include "platform/errors.h"
#include "upload/batch_folders.h"
#include "upload/folder_path.h"
#include "upload/refusal_line.h"
#include "upload/resumable_decisions.h"

namespace bw {
namespace {

int refuse_path(std::string_view sent, int status, const char* reason, BatchPlacement& placement) {
    show_upload_refusal(UploadRefusal::kUnstorableName, sent, 0);
    placement.refusal = reason;
    return status;
}

}  // namespace

int place_batch_file(std::string_view token, std::uint32_t address, std::string_view sent, const char* directory,
                     BatchPlacement& placement) {
    placement = BatchPlacement{};
    // Nothing is shown on the screen here and refusal stays null, unlike for a refused path.
    if (!is_batch_token(token)) return 400;
    FolderPath path;
    PathFault fault = PathFault::kNone;
    if (read_folder_path(sent, path, fault) != 0) return refuse_path(sent, 400, path_fault_text(fault), placement);
    FileName shown{};
    const int placed = batch_file_folder(batch_folders(), token, address, path, directory, placement.folder, shown);
    if (placed == kErrorFileExists) {
        return refuse_path(sent, 409, "a file or a link of that name is in the way", placement);
    }
    if (placed == kErrorFilenameTooLong) {
        return refuse_path(sent, 400, path_fault_text(PathFault::kTooLong), placement);
    }
    if (placed != 0) return status_of_refusal(placed, 0);
    const std::string_view file = path_component(path, path.count - 1);
    std::memcpy(placement.name.data(), file.data(), file.size());
    return 0;
}

void stored_path_shown(const char* directory, const char* folder, const char* stored, FileName& shown) {
    shown.fill('\0');
    const std::string_view below_from(folder);
    const std::string_view top(directory);
    const std::string_view name(stored);
    std::string_view below;
    // With directory "/d/", folder "/d/Photos/" and stored "a.jpg", below becomes "Photos/" and
    // shown "Photos/a.jpg"; a folder outside directory leaves below empty.
    if (below_from.substr(0, top.size()) == top) below = below_from.substr(top.size());
    // A path that does not fit is told by its name alone.
    if (below.size() + name.size() >= shown.size()) below = {};
    // Equality counts as too long because a final zero must fit; such a name leaves shown empty.
    if (name.size() >= shown.size()) return;
    // An empty view has no bytes to copy from at all (its data may be null).
    below.copy(shown.data(), below.size());
    name.copy(shown.data() + below.size(), name.size());
}

}  // namespace bw
