// Giving root up for the user who started the program through sudo, pkexec or
// doas, and the advice for a user who may not bind the low ports.
#include "platform/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/posix/error_map.h"
#include "platform/posix/profile_source.h"

namespace bw {
namespace {

// Room for a user database entry: names, the home folder and the shell.
constexpr std::size_t kEntryStorage = 16 * 1024;

struct InvokingUser {
    struct passwd entry {};
    std::array<char, kEntryStorage> storage{};
    gid_t group = 0;
};

// A user or group id as the helpers write it: decimal digits alone.
bool parse_id(const char* text, unsigned long& value) {
    if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && value <= 0xFFFFFFFEul;
}

int lookup_by_id(const char* id_text, InvokingUser& user) {
    unsigned long id = 0;
    if (!parse_id(id_text, id)) return kErrorInvalidParameter;
    struct passwd* found = nullptr;
    const int result =
        getpwuid_r(static_cast<uid_t>(id), &user.entry, user.storage.data(), user.storage.size(), &found);
    if (result != 0) return error_from_errno(result);
    return found == nullptr ? kErrorNotFound : kErrorNone;
}

int lookup_by_name(const char* name, InvokingUser& user) {
    struct passwd* found = nullptr;
    const int result = getpwnam_r(name, &user.entry, user.storage.data(), user.storage.size(), &found);
    if (result != 0) return error_from_errno(result);
    return found == nullptr ? kErrorNotFound : kErrorNone;
}

// Who asked for root: sudo names the user's ids, pkexec the user id, doas the
// name. named tells whether one of them did; 0 or an error.
int find_invoking_user(InvokingUser& user, bool& named) {
    named = false;
    const char* sudo_uid = std::getenv("SUDO_UID");
    const char* pkexec_uid = std::getenv("PKEXEC_UID");
    const char* doas_user = std::getenv("DOAS_USER");
    int result = kErrorNone;
    if (sudo_uid != nullptr && sudo_uid[0] != '\0') {
        result = lookup_by_id(sudo_uid, user);
    } else if (pkexec_uid != nullptr && pkexec_uid[0] != '\0') {
        result = lookup_by_id(pkexec_uid, user);
    } else if (doas_user != nullptr && doas_user[0] != '\0') {
        result = lookup_by_name(doas_user, user);
    } else {
        return kErrorNone;
    }
    if (result != kErrorNone) return result;
    user.group = user.entry.pw_gid;
    // sudo names the group the user had, which the database may not (a
    // login group changed with newgrp, say).
    const char* sudo_gid = std::getenv("SUDO_GID");
    if (sudo_uid != nullptr && sudo_uid[0] != '\0' && sudo_gid != nullptr && sudo_gid[0] != '\0') {
        unsigned long group = 0;
        if (!parse_id(sudo_gid, group)) return kErrorInvalidParameter;
        user.group = static_cast<gid_t>(group);
    }
    named = true;
    return kErrorNone;
}

// The change of user is for good only if none of the ids is root's any more
// and asking for root back is refused.
bool root_is_gone(uid_t uid, gid_t gid) {
    uid_t real = 0, effective = 0, saved = 0;
    gid_t real_group = 0, effective_group = 0, saved_group = 0;
    if (getresuid(&real, &effective, &saved) != 0 || getresgid(&real_group, &effective_group, &saved_group) != 0) {
        return false;
    }
    if (real != uid || effective != uid || saved != uid) return false;
    if (real_group != gid || effective_group != gid || saved_group != gid) return false;
    return setuid(0) != 0 && seteuid(0) != 0 && setgid(0) != 0;
}

// The variables that name the user for programs started later (the file
// manager that shows the download folder).
void name_user_in_environment(const struct passwd& entry) {
    setenv("HOME", entry.pw_dir, 1);
    setenv("USER", entry.pw_name, 1);
    setenv("LOGNAME", entry.pw_name, 1);
}

// A path the shell takes as one word without quotes, or else in single quotes.
void shell_word(const char* text, char* out, std::size_t capacity) {
    const bool plain = std::strspn(text,
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
                       std::strlen(text);
    if (plain) {
        std::snprintf(out, capacity, "%s", text);
        return;
    }
    std::size_t length = 0;
    const auto put = [&](std::string_view piece) {
        for (char c : piece) {
            if (length + 1 < capacity) out[length++] = c;
        }
    };
    put("'");
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\'') {
            put("'\\''");
        } else {
            put(std::string_view(c, 1));
        }
    }
    put("'");
    if (capacity > 0) out[length < capacity ? length : capacity - 1] = '\0';
}

}  // namespace

int drop_to_invoking_user() {
    if (geteuid() != 0) return 0;
    static InvokingUser user;
    bool named = false;
    const int found = find_invoking_user(user, named);
    if (found != kErrorNone || !named) return found;
    const uid_t uid = user.entry.pw_uid;
    if (uid == 0) return 0;  // root asked for root: nothing to give up
    // Groups first: only root may set them.
    if (initgroups(user.entry.pw_name, user.group) != 0) return error_from_errno(errno);
    if (setgid(user.group) != 0) return error_from_errno(errno);
    if (setuid(uid) != 0) return error_from_errno(errno);
    if (!root_is_gone(uid, user.group)) return kErrorAccessDenied;
    take_profile_from_user_database();
    name_user_in_environment(user.entry);
    return 0;
}

void port_right_hint(int bind_error, char* out, std::size_t capacity) {
    if (capacity == 0) return;
    out[0] = '\0';
    if (bind_error != kErrorAccessDenied || geteuid() == 0) return;
    std::array<char, 4096> program{};
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length <= 0) return;
    program[static_cast<std::size_t>(length)] = '\0';
    std::array<char, 4096 + 64> word{};
    shell_word(program.data(), word.data(), word.size());
    // The command on a line of its own, whole, to copy from the screen.
    std::snprintf(out, capacity,
                  "Ports 80 and 443 need root: start it with sudo, or allow them to it once with\n"
                  "  sudo setcap cap_net_bind_service=+ep %s",
                  word.data());
}

}  // namespace bw
