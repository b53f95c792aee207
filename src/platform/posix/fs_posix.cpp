#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/common/path_text.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/posix/error_map.h"
#include "platform/posix/profile_source.h"
#include "platform/posix/rename_methods.h"
#include "platform/posix/user_dirs.h"

extern char** environ;

namespace bw {

namespace {

int descriptor(FileHandle file) { return static_cast<int>(file); }

void set_error(int* error, int code) {
    if (error != nullptr) {
        *error = code;
    }
}

// Copies text into out; kErrorInsufficientBuffer when it does not fit.
int copy_out(const char* text, std::size_t length, char* out, std::size_t capacity) {
    if (capacity == 0 || length >= capacity) {
        if (capacity != 0) {
            out[0] = '\0';
        }
        return kErrorInsufficientBuffer;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
    return kErrorNone;
}

// The password database entry of the effective user, read into storage.
int effective_user_entry(struct passwd* entry, char* storage, std::size_t size) {
    struct passwd* found = nullptr;
    const int result = getpwuid_r(geteuid(), entry, storage, size, &found);
    if (result != 0) {
        return error_from_errno(result);
    }
    return found == nullptr ? kErrorNotFound : kErrorNone;
}

// Set once root has been given up for the user who started the program.
std::atomic<bool> g_profile_from_database{false};

std::atomic<RenameMethod> g_first_rename_method{RenameMethod::kNoReplace};

// No hard links either (FAT and the like): test, then rename; the gap between
// the two is the best such a filesystem allows.
int rename_after_check(const char* from, const char* to) {
    if (access(to, F_OK) == 0) {
        return kErrorFileExists;
    }
    if (errno != ENOENT) {
        return error_from_errno(errno);
    }
    return rename(from, to) == 0 ? kErrorNone : error_from_errno(errno);
}

// The rename for filesystems that cannot refuse to replace by themselves: a
// hard link is never made over an existing name.
int rename_by_link(const char* from, const char* to) {
    if (g_first_rename_method.load() == RenameMethod::kCheckThenMove) {
        return rename_after_check(from, to);
    }
    if (link(from, to) == 0) {
        unlink(from);
        return kErrorNone;
    }
    const int link_error = errno;
    if (link_error != EPERM && link_error != ENOTSUP && link_error != ENOSYS) {
        return error_from_errno(link_error);
    }
    return rename_after_check(from, to);
}

// Helpers started and not yet reaped.
std::atomic<int> g_running_helpers{0};

void* reap_child(void* argument) {
    const pid_t child = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    g_running_helpers.fetch_sub(1);
    return nullptr;
}

// Starts program with one argument, detached from the terminal and with
// signals as a fresh process has them; the child's pid, or -1.
pid_t spawn_detached(const char* program, const char* argument) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int stream = 0; stream <= 2; ++stream) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                         stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // The program may block or catch signals for its own control thread; the
    // file manager must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own session: closing the terminal or Ctrl+C leaves the window open.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    char* const arguments[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child = -1;
    const int result = posix_spawnp(&child, program, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

// The file just opened as fd, when it is a regular file (not a FIFO, a
// device or a folder); anything else is closed and refused.
FileHandle regular_file_only(int fd, int* error) {
    if (fd < 0) {
        set_error(error, error_from_errno(errno));
        return kInvalidFile;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        set_error(error, kErrorAccessDenied);
        return kInvalidFile;
    }
    set_error(error, kErrorNone);
    return fd;
}

}  // namespace

FileHandle file_open_read(const char* path, int* error) {
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below anyway.
    // O_NONBLOCK changes nothing for a regular file's reads, so it stays set.
    return regular_file_only(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK), error);
}

int file_size(FileHandle file, std::uint64_t* size) {
    struct stat status {};
    if (fstat(descriptor(file), &status) != 0) {
        return error_from_errno(errno);
    }
    *size = static_cast<std::uint64_t>(status.st_size);
    return kErrorNone;
}

int file_identity(FileHandle file, FileIdentity& identity) {
    identity = FileIdentity{};
    struct stat status {};
    if (fstat(descriptor(file), &status) != 0) {
        return error_from_errno(errno);
    }
    identity.regular = S_ISREG(status.st_mode);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                           static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file_id = static_cast<std::uint64_t>(status.st_ino);
    return kErrorNone;
}

long file_read(FileHandle file, void* buffer, std::size_t count, int* error) {
    for (;;) {
        const ssize_t got = read(descriptor(file), buffer, count);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            set_error(error, error_from_errno(errno));
            return -1;
        }
    }
}

FileHandle file_create_new(const char* path, int* error) {
    const int fd = open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        set_error(error, error_from_errno(errno));
        return kInvalidFile;
    }
    set_error(error, kErrorNone);
    return fd;
}

FileHandle file_open_write(const char* path, int* error) {
    // Writes to a regular file never wait on O_NONBLOCK; it only keeps a FIFO
    // in its place from hanging the open.
    return regular_file_only(open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK), error);
}

long file_write(FileHandle file, const void* bytes, std::size_t count, int* error) {
    const char* next = static_cast<const char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        const ssize_t written = write(descriptor(file), next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            set_error(error, error_from_errno(errno));
            return -1;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return static_cast<long>(count);
}

int file_cut_at(FileHandle file, std::uint64_t length) {
    const auto end = static_cast<off_t>(length);
    int result = 0;
    while ((result = ftruncate(descriptor(file), end)) != 0 && errno == EINTR) {
    }
    if (result != 0 || lseek(descriptor(file), end, SEEK_SET) < 0) {
        return error_from_errno(errno);
    }
    return kErrorNone;
}

int file_seek(FileHandle file, std::uint64_t offset) {
    if (lseek(descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return error_from_errno(errno);
    }
    return kErrorNone;
}

void file_start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    // Only a hint: a filesystem without it writes back on its own schedule.
    sync_file_range(descriptor(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

int file_sync(FileHandle file) {
    return fsync(descriptor(file)) == 0 ? kErrorNone : error_from_errno(errno);
}

FileHandle file_duplicate(FileHandle file, int* error) {
    const int copy = fcntl(descriptor(file), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        set_error(error, error_from_errno(errno));
        return kInvalidFile;
    }
    return static_cast<FileHandle>(copy);
}

int file_sync_behind(FileHandle file) {
    return fdatasync(descriptor(file)) == 0 ? kErrorNone : error_from_errno(errno);
}

void file_close(FileHandle file) {
    if (file != kInvalidFile) {
        close(descriptor(file));
    }
}

void start_rename_at(RenameMethod method) { g_first_rename_method = method; }

// A POSIX file system stores any name without "/" and a zero byte as it is.
bool file_name_is_plain(std::string_view) { return true; }

std::size_t file_name_units(std::string_view name) { return name.size(); }

// Linux desktops run no file by a mark of its origin: downloaded files are
// not executable, and an upload is stored without the execute bits.
int file_mark_from_network(const char*) { return kErrorNone; }

int file_rename_new(const char* from, const char* to) {
    if (g_first_rename_method.load() != RenameMethod::kNoReplace) {
        return rename_by_link(from, to);
    }
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return kErrorNone;
    }
    const int rename_error = errno;
    if (rename_error == EINVAL || rename_error == ENOSYS || rename_error == ENOTSUP) {
        return rename_by_link(from, to);
    }
    return error_from_errno(rename_error);
}

int file_delete(const char* path) {
    return unlink(path) == 0 ? kErrorNone : error_from_errno(errno);
}

int folder_free_bytes(const char* path, std::uint64_t& free_bytes) {
    struct statvfs status {};
    if (statvfs(path, &status) != 0) return error_from_errno(errno);
    free_bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    return kErrorNone;
}

int path_exists(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 ? 1 : 0;
}

int folder_create(const char* path) {
    return mkdir(path, 0755) == 0 ? kErrorNone : error_from_errno(errno);
}

int folder_take_plain(const char* path) {
    if (mkdir(path, 0755) == 0) return kErrorNone;
    if (errno != EEXIST) return error_from_errno(errno);
    // lstat: a link to a folder is the link, not the folder.
    struct stat status {};
    if (lstat(path, &status) != 0) return error_from_errno(errno);
    return S_ISDIR(status.st_mode) ? kErrorNone : kErrorFileExists;
}

std::FILE* file_open_append(const char* path, int* error) {
    std::FILE* file = std::fopen(path, "a");
    set_error(error, file != nullptr ? kErrorNone : error_from_errno(errno));
    return file;
}

void take_profile_from_user_database() { g_profile_from_database = true; }

int profile_directory(char* out, std::size_t capacity) {
    const char* home = g_profile_from_database.load() ? nullptr : getenv("HOME");
    char storage[4096];
    struct passwd entry {};
    if (home == nullptr || home[0] == '\0') {
        const int result = effective_user_entry(&entry, storage, sizeof storage);
        if (result != kErrorNone) {
            copy_out("", 0, out, capacity);
            return result;
        }
        home = entry.pw_dir;
    }
    std::size_t length = std::strlen(home);
    while (length > 0 && home[length - 1] == '/') {
        --length;
    }
    return copy_out(home, length, out, capacity);
}

int download_folder(char* out, std::size_t capacity) {
    // Without a profile the text stays empty and the folder reads "/Downloads".
    const int profile = profile_directory(out, capacity);
    if (profile == kErrorInsufficientBuffer) {
        return profile;
    }
    // The folder the desktop names, in the user's language or moved elsewhere.
    std::array<char, 4096> home{};
    const std::size_t home_length = std::strlen(out);
    if (profile == kErrorNone && home_length < home.size()) {
        std::memcpy(home.data(), out, home_length);
        const int named = read_download_dir(home.data(), out, capacity);
        if (named != kErrorNotFound) {
            return named;
        }
        std::memcpy(out, home.data(), home_length + 1);
    }
    const int appended = append_to_path(out, capacity, "/Downloads");
    return appended != kErrorNone ? appended : profile;
}

int user_name(char* out, std::size_t capacity) {
    // Every page names the user: the account is looked up once per run, not
    // by reading the password database for each request.
    struct Account {
        int result = kErrorNone;
        char name[256] = {};
    };
    static const Account account = [] {
        Account found;
        char storage[4096];
        struct passwd entry {};
        found.result = effective_user_entry(&entry, storage, sizeof storage);
        if (found.result == kErrorNone) {
            found.result = copy_out(entry.pw_name, std::strlen(entry.pw_name), found.name, sizeof found.name);
        }
        return found;
    }();
    if (account.result != kErrorNone) {
        copy_out("", 0, out, capacity);
        return account.result;
    }
    return copy_out(account.name, std::strlen(account.name), out, capacity);
}

int current_directory(char* out, std::size_t capacity) {
    if (capacity == 0) {
        return kErrorInsufficientBuffer;
    }
    if (getcwd(out, capacity) == nullptr) {
        const int error = errno;
        out[0] = '\0';
        return error_from_errno(error);
    }
    return kErrorNone;
}

namespace {

bool holds_pages(const char* folder) {
    std::array<char, 4096> html{};
    const int written = std::snprintf(html.data(), html.size(), "%s/html", folder);
    struct stat status {};
    return written > 0 && static_cast<std::size_t>(written) < html.size() && stat(html.data(), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

// <prefix>/share/brindleway/site for a program at <prefix>/bin/brindleway; the
// link names the program file with every symbolic link resolved.
bool installed_site_folder(std::array<char, 4096>& folder) {
    std::array<char, 4096> program{};
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length <= 0) {
        return false;
    }
    const std::string_view path(program.data(), static_cast<std::size_t>(length));
    const std::size_t bin = path.substr(0, path.rfind('/')).rfind('/');
    if (bin == std::string_view::npos) {
        return false;
    }
    const int written = std::snprintf(folder.data(), folder.size(), "%.*s/share/brindleway/site",
                                      static_cast<int>(bin), path.data());
    return written > 0 && static_cast<std::size_t>(written) < folder.size();
}

}  // namespace

int site_directory(char* out, std::size_t capacity) {
    const int result = current_directory(out, capacity);
    if (result != kErrorNone || holds_pages(out)) {
        return result;
    }
    std::array<char, 4096> installed{};
    if (!installed_site_folder(installed) || !holds_pages(installed.data())) {
        return kErrorNone;
    }
    const int copied = copy_out(installed.data(), std::strlen(installed.data()), out, capacity);
    // Should it not fit, the current directory serves as before.
    return copied == kErrorNone ? kErrorNone : current_directory(out, capacity);
}

bool open_folder_in_shell(const char* path) {
    const pid_t child = spawn_detached("xdg-open", path);
    if (child < 0) {
        return false;
    }
    g_running_helpers.fetch_add(1);
    // A helper that finds no desktop session or no file manager says so by
    // ending with a failure at once; one that is still at work after the
    // moment, or ended well, has handed the folder on.
    constexpr unsigned kStepMs = 25;
    for (unsigned waited = 0; waited < kFolderHelperVerdictMs; waited += kStepMs) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            g_running_helpers.fetch_sub(1);
            return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        const timespec step{0, static_cast<long>(kStepMs) * 1000000L};
        nanosleep(&step, nullptr);
    }
    // The wait for the rest runs beside the caller, so the child never
    // lingers as a zombie.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t reaper;
    // Should no thread start, the child is reaped with the process instead,
    // and whether it still runs cannot be told.
    if (pthread_create(&reaper, &attributes, reap_child,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(child))) != 0) {
        g_running_helpers.fetch_sub(1);
    }
    pthread_attr_destroy(&attributes);
    return true;
}

bool folder_helper_running() { return g_running_helpers.load() > 0; }

char path_separator_shown() { return '/'; }

}  // namespace bw
