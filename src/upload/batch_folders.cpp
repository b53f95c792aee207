/*
 * Gives the files of one uploaded folder a common top folder on disk, though each file arrives in
 * its own call. A table remembers which folder name was given to a batch, keyed by token, client
 * address and the top name as sent. The first file creates the folder, numbered if the name is
 * taken, and later files find the entry and reuse it. The folders below it are then made level by
 * level outside the table's lock.
 */
#include "upload/batch_folders.h"

#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/fs.h"

namespace bw {
namespace {

// Bounds on the numbered names tried for a top folder.
constexpr unsigned kTopFolderAttempts = 9999;

// Refuses text that would leave no byte for the terminator, and then changes nothing: at length 6
// in a 10-byte buffer, 3 more characters fit and 4 do not.
bool append_text(UploadPath& out, std::size_t& length, std::string_view text) {
    if (length + text.size() >= out.size()) return false;
    std::memcpy(out.data() + length, text.data(), text.size());
    length += text.size();
    out[length] = '\0';
    return true;
}

// Creates "<name>" in directory, else "<name> (1)", "<name> (2)", ...: a
// folder's number goes at its end, as a dot in it starts no extension.
int create_top_folder(const char* directory, std::string_view name, FileName& given) {
    for (unsigned n = 0; n <= kTopFolderAttempts; ++n) {
        char number[16] = {};
        if (n > 0) std::snprintf(number, sizeof number, " (%u)", n);
        const std::size_t number_length = std::strlen(number);
        if (name.size() + number_length >= given.size()) return kErrorFilenameTooLong;
        given.fill('\0');
        std::memcpy(given.data(), name.data(), name.size());
        std::memcpy(given.data() + name.size(), number, number_length);
        UploadPath path{};
        std::size_t length = 0;
        // Nothing is put between the two parts, so directory must end with its own separator.
        if (!append_text(path, length, directory) || !append_text(path, length, given.data())) {
            return kErrorFilenameTooLong;
        }
        // Creating the folder is itself the test for a free name, with no gap between a check and
        // the creation. Only "exists" moves on to the next number; success or any other error ends
        // the search.
        const int created = folder_create(path.data());
        if (created != kErrorFileExists) return created;
    }
    return kErrorFileExists;
}

bool same_token(const BatchFolder& entry, std::string_view token) {
    return std::string_view(entry.token.data()) == token;
}

// The batch's entry, made (with its folder) when new. Under the lock.
int find_batch(BatchFolders& table, std::string_view token, std::uint32_t address, std::string_view top,
               const char* directory, FileName& given) {
    const std::uint64_t now = table.clock != nullptr ? table.clock() : monotonic_ms();
    BatchFolder* room = nullptr;
    for (BatchFolder& entry : table.entries) {
        // Expiry comes before the match, so a batch idle for kBatchKeepMs or longer is not found
        // again and gets a new folder.
        if (entry.in_use && now - entry.last_used_ms >= kBatchKeepMs) entry = BatchFolder{};
        if (entry.in_use && entry.address == address && same_token(entry, token) &&
            std::string_view(entry.sent.data()) == top) {
            entry.last_used_ms = now;
            given = entry.given;
            return 0;
        }
        if (!entry.in_use) {
            // The first free entry wins over one in use; with none free, the least recently used
            // entry gives way.
            if (room == nullptr || room->in_use) room = &entry;
        } else if (room == nullptr || (room->in_use && entry.last_used_ms < room->last_used_ms)) {
            room = &entry;
        }
    }
    // Still under the lock, so two first files of one batch cannot each make a folder. The chosen
    // entry is overwritten only after this succeeds, so a failure evicts no live batch.
    const int created = create_top_folder(directory, top, given);
    if (created != 0) return created;
    *room = BatchFolder{};
    room->in_use = true;
    std::memcpy(room->token.data(), token.data(), token.size());
    room->address = address;
    std::memcpy(room->sent.data(), top.data(), top.size());
    room->given = given;
    room->last_used_ms = now;
    return 0;
}

}  // namespace

BatchFolders& batch_folders() {
    static BatchFolders table;
    return table;
}

bool is_batch_token(std::string_view text) {
    if (text.size() < kBatchTokenMin || text.size() > kBatchTokenMax) return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && c != '-' && c != '_') return false;
    }
    return true;
}

// On 0, folder is the path to put the file in, ending with "/", and shown is the file's relative
// path under the top name really given. After an error, folder may hold a partial path.
int batch_file_folder(BatchFolders& table, std::string_view token, std::uint32_t address, const FolderPath& path,
                      const char* directory, UploadPath& folder, FileName& shown) {
    folder.fill('\0');
    shown.fill('\0');
    // At least two components are needed: the top folder and the file's own name.
    if (!is_batch_token(token) || path.count < 2) return kErrorInvalidName;
    FileName given{};
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        const int found = find_batch(table, token, address, path_component(path, 0), directory, given);
        if (found != 0) return found;
    }
    std::size_t length = 0;
    if (!append_text(folder, length, directory) || !append_text(folder, length, given.data()) ||
        !append_text(folder, length, "/")) {
        return kErrorFilenameTooLong;
    }
    // The top folder was made by the program; each folder below is made or
    // taken one level at a time, never through a link.
    for (std::size_t level = 1; level + 1 < path.count; ++level) {
        if (!append_text(folder, length, path_component(path, level))) return kErrorFilenameTooLong;
        const int taken = folder_take_plain(folder.data());
        if (taken != 0) return taken;
        if (!append_text(folder, length, "/")) return kErrorFilenameTooLong;
    }
    const std::string_view top(given.data());
    // What follows the top name is kept as sent: "trip/day1/a.jpg" stored under "trip (1)" is
    // shown as "trip (1)/day1/a.jpg".
    const std::string_view rest(path.text.data() + path.ends[0]);
    if (top.size() + rest.size() >= shown.size()) return kErrorFilenameTooLong;
    std::memcpy(shown.data(), top.data(), top.size());
    std::memcpy(shown.data() + top.size(), rest.data(), rest.size());
    return 0;
}

// Forgets the batches but leaves their folders on disk, so a later file of the same batch starts a
// new top folder, numbered if the old one still exists.
void clear_batch_folders(BatchFolders& table) {
    std::lock_guard<std::mutex> lock(table.mutex);
    table.entries.fill(BatchFolder{});
}

}  // namespace bw
