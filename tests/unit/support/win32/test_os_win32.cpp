/*
 * Carries out the tests' OS calls with Win32 and Winsock. Text arrives as UTF-8 and is widened
 * before it reaches the system, and names and paths going back are narrowed again. A profile
 * override saves the environment variable and the registry value it is about to change, rewrites
 * both, and restores them in its destructor, so overrides that overlap must end in reverse order.
 * Socket pairs come from one loopback listener, and the first request for a stream pair creates it
 * and starts Winsock. winsock2.h has to precede windows.h, which would otherwise bring in the
 * older, clashing winsock.h.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "support/test_os.h"

namespace bw::test {

namespace {

// The first call only measures and the second fills the string. The length is passed explicitly,
// so no terminator is counted, and empty text gives length 0 and an empty result.
std::wstring wide_of(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string utf8_of(const std::wstring& wide) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

// "/" separators, no trailing one (but for a drive's root).
std::string program_path(const std::wstring& wide) {
    // The bound of 3 is the length of "C:/": "C:/Temp/" loses its slash, while the root keeps it,
    // since "C:" alone would mean the drive's current folder.
    std::string text = utf8_of(std::filesystem::path(wide).generic_wstring());
    while (text.size() > 3 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::wstring> environment_wide(const wchar_t* name) {
    std::vector<wchar_t> value(32768);
    // An unset variable and an empty one both return length 0. Only the last error tells them
    // apart, so a stale one must be cleared first.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring(value.data(), length);
}

// The C runtime keeps a copy of the environment beside the process's own;
// both are kept in step.
void put_environment(const std::wstring& name, const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    // The C runtime removes a variable when given an empty string, where the Win32 call above
    // needs a null pointer.
    _wputenv_s(name.c_str(), value ? value->c_str() : L"");
}

SOCKET handle(Socket socket) { return static_cast<SOCKET>(socket); }

// Where the shell keeps the user's folders; the Downloads folder is the value
// named after its known-folder id, which a user moving the folder changes.
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kDownloadsValue[] = L"{374DE290-123F-4565-9164-39C4925E467B}";

// Raw bytes with their type, so that a value can be written back just as it was stored.
struct RegistryValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// RRF_NOEXPAND keeps references such as %USERPROFILE% as they are stored; expanded, the restore
// would write back a fixed path. A missing value gives nullopt, which write_downloads_value turns
// into a deletion.
std::optional<RegistryValue> read_downloads_value() {
    RegistryValue value;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, kDownloadsValue, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                     nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, kDownloadsValue, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                     value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The first size may include room for a terminator that RegGetValueW might have to add, so the
    // data is cut to what the second call really delivered.
    value.data.resize(size);
    return value;
}

void write_downloads_value(const std::optional<RegistryValue>& value) {
    HKEY key = nullptr;
    // Opens the key, or creates it when absent. On failure nothing is changed and the caller is
    // not told.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    if (value) {
        RegSetValueExW(key, kDownloadsValue, 0, value->type, value->data.data(),
                       static_cast<DWORD>(value->data.size()));
    } else {
        RegDeleteValueW(key, kDownloadsValue);
    }
    RegCloseKey(key);
}

}  // namespace

std::string make_temporary_folder(const std::string& tag) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // Zero means failure, and a length above the buffer's means the path did not fit.
    if (length == 0 || length > MAX_PATH) return "";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        // The process id keeps test programs running side by side apart, and the counter keeps one
        // process's folders apart. CreateDirectoryW fails on an existing name, so a returned
        // folder was made by this very call: while bw_x_42_0 exists, process 42 gets bw_x_42_1 for
        // tag "x".
        const std::wstring candidate = std::wstring(temp) + L"bw_" + wide_of(tag) + L"_" +
                                       std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) return program_path(candidate);
    }
    return "";
}

std::string account_name() {
    wchar_t name[257] = {};
    DWORD length = 257;
    return GetUserNameW(name, &length) ? utf8_of(name) : "";
}

int missing_folder_code() { return kErrorPathNotFound; }

void set_environment(const std::string& name, const std::string& value) {
    put_environment(wide_of(name), wide_of(value));
}

void unset_environment(const std::string& name) { put_environment(wide_of(name), std::nullopt); }

// The profile is USERPROFILE; the Downloads folder is the shell's known
// folder, pointed into the profile for the test.
struct ProfileOverride::Saved {
    std::optional<std::wstring> profile;
    std::optional<RegistryValue> downloads;
};

ProfileOverride::ProfileOverride(const std::string& profile) : saved_(std::make_unique<Saved>()) {
    // Both values are read before point_at overwrites them, and only here, so later point_at calls
    // do not disturb what the destructor restores.
    saved_->profile = environment_wide(L"USERPROFILE");
    saved_->downloads = read_downloads_value();
    point_at(profile);
}

ProfileOverride::~ProfileOverride() {
    put_environment(L"USERPROFILE", saved_->profile);
    write_downloads_value(saved_->downloads);
}

void ProfileOverride::point_at(const std::string& profile) {
    const std::wstring wide = wide_of(profile);
    put_environment(L"USERPROFILE", wide);
    // The registry gets native separators: profile "C:/t/p" gives "C:\t\p\Downloads". The folder
    // itself is not created here.
    const std::wstring downloads = (std::filesystem::path(wide) / L"Downloads").make_preferred().wstring();
    RegistryValue value;
    value.type = REG_EXPAND_SZ;
    const auto* bytes = reinterpret_cast<const BYTE*>(downloads.c_str());
    // Registry strings are stored with their terminator, hence the + 1: a path of 16 characters
    // takes 17 * 2 = 34 bytes.
    value.data.assign(bytes, bytes + (downloads.size() + 1) * sizeof(wchar_t));
    write_downloads_value(value);
}

// A TCP connection over loopback, through one listener kept for the whole run.
bool connect_pair(PairKind kind, Socket& first, Socket& second) {
    first = second = kInvalidSocket;
    if (kind == PairKind::kPackets) return false;
    // Runs once, on the first stream request. A failure is remembered too, and later calls then
    // return false without another try.
    static const SOCKET listener = [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        const SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The port stays 0, so the system picks a free one, which getsockname reads back below.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(made, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(made, 8) != 0) {
            closesocket(made);
            return INVALID_SOCKET;
        }
        return made;
    }();
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The listener's backlog completes the connection before accept is called, so one thread can
    // do both ends in turn. Calls must not overlap, because accept takes whichever connection is
    // first in the queue.
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        closesocket(client);
        return false;
    }
    const SOCKET server = accept(listener, nullptr, nullptr);
    if (server == INVALID_SOCKET) {
        closesocket(client);
        return false;
    }
    // Small sends go out at once, as they do on a local pair.
    const BOOL on = TRUE;
    for (const SOCKET end : {client, server}) {
        setsockopt(end, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    first = static_cast<Socket>(server);
    second = static_cast<Socket>(client);
    return true;
}

void shut_sending(Socket socket) { shutdown(handle(socket), SD_SEND); }

// A connection closed at once with a reset: the peer's next send fails, where
// after an orderly close the first would still be taken.
void close_as_gone(Socket socket) {
    // Lingering switched on with a time of zero is what turns closesocket into a reset, so it must
    // be set before the close.
    const linger at_once{1, 0};
    setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&at_once), sizeof at_once);
    closesocket(handle(socket));
}

bool sending_ended(Socket socket) {
    // A send of zero bytes still reports a shut or closed socket, but gives the peer nothing to
    // read.
    char byte = 0;
    return send(handle(socket), &byte, 0, 0) == SOCKET_ERROR;
}

bool readable_within(Socket socket, int milliseconds) {
    WSAPOLLFD ready{handle(socket), POLLRDNORM, 0};
    // WSAPoll also reports hang-ups and errors without being asked, so those count as readable; a
    // timeout (0) or a failed call (negative) does not.
    return WSAPoll(&ready, 1, milliseconds) > 0;
}

}  // namespace bw::test
