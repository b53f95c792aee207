/*
 * Gives the tests temporary folders, a replaceable HOME and connected local sockets through POSIX
 * calls. Environment changes reach the whole process, so a ProfileOverride keeps the earlier HOME
 * and puts it back when it ends. Socket pairs are made in one call, and the helpers after it end
 * or probe one side of them.
 */
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "platform/errors.h"
#include "support/test_os.h"

namespace bw::test {

namespace {

int descriptor(Socket socket) { return static_cast<int>(socket); }

}  // namespace

std::string make_temporary_folder(const std::string& tag) {
    // mkdtemp writes the final name over the X's, so the string must be writable and is itself the
    // result.
    std::string pattern = "/tmp/bw_" + tag + "_XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

std::string account_name() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

int missing_folder_code() { return kErrorFileNotFound; }

void set_environment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void unset_environment(const std::string& name) { unsetenv(name.c_str()); }

// The profile is HOME; the Downloads folder follows it while no desktop
// settings file in the new profile names another.
struct ProfileOverride::Saved {
    // No value means HOME was not set, which differs from set but empty.
    std::optional<std::string> home;
};

ProfileOverride::ProfileOverride(const std::string& profile) : saved_(std::make_unique<Saved>()) {
    // Copied before point_at runs, since setenv may invalidate the pointer from getenv.
    if (const char* home = std::getenv("HOME")) saved_->home = home;
    point_at(profile);
}

ProfileOverride::~ProfileOverride() {
    if (saved_->home) {
        setenv("HOME", saved_->home->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

void ProfileOverride::point_at(const std::string& profile) { setenv("HOME", profile.c_str(), 1); }

bool connect_pair(PairKind kind, Socket& first, Socket& second) {
    int fds[2] = {-1, -1};
    // Packets keep the bounds of each send; a stream may join them.
    const int type = kind == PairKind::kPackets ? SOCK_SEQPACKET : SOCK_STREAM;
    if (socketpair(AF_UNIX, type, 0, fds) != 0) {
        first = second = kInvalidSocket;
        return false;
    }
    first = fds[0];
    second = fds[1];
    return true;
}

// Only sending ends; this side can still receive.
void shut_sending(Socket socket) { shutdown(descriptor(socket), SHUT_WR); }

// A local pair has no reset: once one end is closed, a send from the other
// fails at once.
void close_as_gone(Socket socket) { close(descriptor(socket)); }

bool sending_ended(Socket socket) {
    char byte = 0;
    // An empty send carries no data but still fails once sending is shut; MSG_NOSIGNAL keeps
    // SIGPIPE from ending the test program.
    return send(descriptor(socket), &byte, 0, MSG_NOSIGNAL) < 0 || fcntl(descriptor(socket), F_GETFD) < 0;
}

bool readable_within(Socket socket, int milliseconds) {
    pollfd ready{descriptor(socket), POLLIN, 0};
    // A hang-up counts as readable too, as poll reports it unasked.
    return poll(&ready, 1, milliseconds) > 0;
}

}  // namespace bw::test
