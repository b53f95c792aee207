#pragma once
// What the unit tests need from the OS beyond the program's own platform
// calls: temporary folders, a private profile, the environment, the account's
// name from the system's own records, and connected socket pairs. One
// implementation per OS (posix/, win32/), picked by the build like the
// program's backend, so the tests themselves stay free of OS calls.

#include <memory>
#include <string>

#include "platform/net.h"

namespace bw::test {

// Makes a fresh, empty folder in the system's temporary folder, its name
// starting with "bw_<tag>_". The path has "/" separators and no trailing one;
// empty when no folder could be made.
std::string make_temporary_folder(const std::string& tag);

// The name of the account the tests run as, read without the program's help.
std::string account_name();

// The program's code for a file made in a folder that does not exist: Linux
// cannot tell the missing folder from a missing file, Windows names the path.
int missing_folder_code();

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Points the user's profile at a folder, and with it the Downloads folder the
// program finds: <profile>/Downloads. Everything is given back when it ends.
class ProfileOverride {
public:
    explicit ProfileOverride(const std::string& profile);
    ~ProfileOverride();
    ProfileOverride(const ProfileOverride&) = delete;
    ProfileOverride& operator=(const ProfileOverride&) = delete;

    void point_at(const std::string& profile);

    struct Saved;

private:
    std::unique_ptr<Saved> saved_;
};

enum class PairKind {
    kStream,
    // Each send arrives as one receive, so one byte sent per call is one byte
    // per receive at the other end.
    kPackets,
};

// Two sockets connected to each other on this machine. False (both invalid)
// when the kind does not exist here: Windows has no packet pair.
bool connect_pair(PairKind kind, Socket& first, Socket& second);
// Ends the sending direction only: the peer reads the end, this side still
// receives.
void shut_sending(Socket socket);
// Closes so that the peer's next send already fails, as when a client has
// gone away for good.
void close_as_gone(Socket socket);
// True when a send on the socket fails at once: its sending side was shut,
// or it was closed.
bool sending_ended(Socket socket);
// True when a receive would not block (bytes, the end, or an error) within
// milliseconds.
bool readable_within(Socket socket, int milliseconds);

}  // namespace bw::test
