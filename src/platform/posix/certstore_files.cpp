/*
 * Creates the user's data folders and moves small files in and out of them, turning errno values
 * into error codes. store_folder makes the parent and then the leaf, and gives back a path that
 * callers join file names to. Writing goes to a temporary file in the same folder, which is
 * renamed over the target once complete. No state is kept between calls.
 */
#include "platform/posix/certstore_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/posix/error_map.h"

namespace bw {
namespace {

// Creating first and looking afterwards lets two processes race for the same folder: the loser
// gets EEXIST and still succeeds.
int make_private_folder(const char* path) {
    if (mkdir(path, 0700) == 0) {
        // The process's umask never widens the mode, but it may narrow it
        // below what the user needs.
        chmod(path, 0700);
        return kErrorNone;
    }
    if (errno != EEXIST) {
        return error_from_errno(errno);
    }
    // stat follows a symbolic link, so a link to a folder passes, while a plain file of that name
    // gives kErrorPathNotFound.
    struct stat status {};
    if (stat(path, &status) != 0) {
        return error_from_errno(errno);
    }
    return S_ISDIR(status.st_mode) ? kErrorNone : kErrorPathNotFound;
}

bool join(char* out, std::size_t capacity, const char* a, const char* b) {
    const int written = std::snprintf(out, capacity, "%s/%s", a, b);
    // snprintf returns the length it needed without the terminator, so a result equal to capacity
    // is already cut.
    return written > 0 && static_cast<std::size_t>(written) < capacity;
}

}  // namespace

int store_folder(const char* leaf, char* out, std::size_t capacity) {
    char profile[kStorePathSize] = {};
    int result = profile_directory(profile, sizeof profile);
    if (result != kErrorNone) {
        return result;
    }
    char data[kStorePathSize] = {};
    if (!join(data, sizeof data, profile, ".brindleway") || !join(out, capacity, data, leaf)) {
        return kErrorFilenameTooLong;
    }
    // mkdir makes one level only, so the parent has to come first.
    result = make_private_folder(data);
    if (result != kErrorNone) {
        return result;
    }
    return make_private_folder(out);
}

int write_file_atomically(const char* folder, const char* name, const void* bytes, std::size_t count) {
    char final_path[kStorePathSize] = {};
    char temporary[kStorePathSize] = {};
    if (!join(final_path, sizeof final_path, folder, name)) {
        return kErrorFilenameTooLong;
    }
    // The temporary shares the target's folder because rename cannot cross file systems. For
    // "a.pem" the pattern is ".a.pem.XXXXXX"; the dot keeps a leftover out of the certificate
    // listing.
    const int written = std::snprintf(temporary, sizeof temporary, "%s/.%s.XXXXXX", folder, name);
    if (written <= 0 || static_cast<std::size_t>(written) >= sizeof temporary) {
        return kErrorFilenameTooLong;
    }
    // The file is created with mode 0600 whatever the umask.
    const int descriptor = mkostemp(temporary, O_CLOEXEC);
    if (descriptor < 0) {
        return error_from_errno(errno);
    }
    const char* next = static_cast<const char*>(bytes);
    std::size_t left = count;
    int result = kErrorNone;
    while (left > 0 && result == kErrorNone) {
        const ssize_t done = write(descriptor, next, left);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A write of zero bytes sets no errno, so EIO stands for it and the loop cannot spin.
            result = error_from_errno(done < 0 ? errno : EIO);
            break;
        }
        next += done;
        left -= static_cast<std::size_t>(done);
    }
    // Contents go to disk before the rename; otherwise a crash could leave the final name on an
    // incomplete file.
    if (result == kErrorNone && fsync(descriptor) != 0) {
        result = error_from_errno(errno);
    }
    // Closing happens on failure too, and the earlier error wins.
    if (close(descriptor) != 0 && result == kErrorNone) {
        result = error_from_errno(errno);
    }
    if (result == kErrorNone && rename(temporary, final_path) != 0) {
        result = error_from_errno(errno);
    }
    if (result != kErrorNone) {
        unlink(temporary);
    }
    return result;
}

long read_small_file(const char* path, char* out, std::size_t capacity, int* error) {
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *error = error_from_errno(errno);
        return -1;
    }
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t done = read(descriptor, out + total, capacity - total);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            *error = error_from_errno(errno);
            close(descriptor);
            return -1;
        }
        if (done == 0) {
            break;
        }
        total += static_cast<std::size_t>(done);
    }
    close(descriptor);
    return static_cast<long>(total);
}

}  // namespace bw
