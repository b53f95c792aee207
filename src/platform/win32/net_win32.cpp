#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/errors.h"
#include "platform/net.h"
#include "platform/common/address_order.h"
#include "platform/win32/error_map.h"

namespace bw {

namespace {

// Kept per thread like the socket library's own last error, and captured at
// the failure so that console output in between cannot change it.
thread_local int t_last_error = kErrorNone;

int fail() {
    t_last_error = error_from_windows(static_cast<unsigned long>(WSAGetLastError()));
    return -1;
}

SOCKET handle(Socket socket) { return static_cast<SOCKET>(socket); }

// One call moves at most this much: the socket calls count in int.
int chunk(std::size_t count) { return static_cast<int>(std::min<std::size_t>(count, INT_MAX)); }

// The adapters' IPv4 addresses, read into storage that grows until the list
// fits; the list changes between calls only when an adapter comes or goes.
int read_adapters(std::vector<unsigned char>& storage, IP_ADAPTER_ADDRESSES** first) {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        storage.assign(size, 0);
        result = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
    }
    if (result == ERROR_NO_DATA) {
        *first = nullptr;
        return kErrorNone;
    }
    if (result != NO_ERROR) {
        return error_from_windows(result);
    }
    *first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
    return kErrorNone;
}

}  // namespace

int net_startup() {
    WSADATA data{};
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    return result == 0 ? kErrorNone : error_from_windows(static_cast<unsigned long>(result));
}

void net_cleanup() { WSACleanup(); }

Socket net_tcp_socket() {
    // Overlapped as socket() makes them: the receive timeout takes effect on
    // such sockets only. Not inherited: a folder window opened through the
    // shell must not keep a connection or the listener alive.
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        fail();
        return kInvalidSocket;
    }
    return static_cast<Socket>(socket);
}

int net_bind(Socket socket, std::uint32_t address, std::uint16_t port) {
    // No SO_REUSEADDR: here it would let a second program take the port over.
    // Windows lets a listener bind past the last run's closed connections
    // anyway. Exclusive use: no other program may bind the same port beside
    // this one (on the wildcard address, say) and take its connections.
    const BOOL exclusive = TRUE;
    if (setsockopt(handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
        return fail();
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (bind(handle(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return fail();
    }
    return 0;
}

int net_listen(Socket socket, int backlog) { return listen(handle(socket), backlog) == 0 ? 0 : fail(); }

Socket net_accept(Socket listener, std::uint32_t* peer_address) {
    sockaddr_in peer{};
    int length = sizeof peer;
    const SOCKET socket = accept(handle(listener), reinterpret_cast<sockaddr*>(&peer), &length);
    if (socket == INVALID_SOCKET) {
        fail();
        return kInvalidSocket;
    }
    // Whether an accepted socket takes the listener's flag is not promised:
    // the folder window's process must not keep the connection open.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    // Each answer leaves in whole sends; Nagle's wait would hold the tail of
    // one (a TLS alert, a handshake's last record) until the visitor's
    // delayed acknowledgement.
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (peer_address != nullptr) {
        *peer_address = peer.sin_addr.s_addr;
    }
    return static_cast<Socket>(socket);
}

int net_set_receive_timeout(Socket socket, unsigned milliseconds) {
    const DWORD limit = milliseconds;
    if (setsockopt(handle(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit) !=
        0) {
        return fail();
    }
    return 0;
}

// A blocking send waits for the whole piece to be taken, so the limit bounds
// each call of net_send, whose pieces are the program's own buffers.
int net_set_send_timeout(Socket socket, unsigned milliseconds) {
    const DWORD limit = milliseconds;
    if (setsockopt(handle(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit) !=
        0) {
        return fail();
    }
    return 0;
}

long net_recv(Socket socket, void* buffer, std::size_t count) {
    const int got = recv(handle(socket), static_cast<char*>(buffer), chunk(count), 0);
    return got >= 0 ? static_cast<long>(got) : fail();
}

long net_recv_waiting(Socket socket, void* buffer, std::size_t count) {
    // The socket stays blocking (a stop's shutdown relies on it): a receive
    // is made only when bytes wait, and then it cannot block.
    u_long waiting = 0;
    if (ioctlsocket(handle(socket), FIONREAD, &waiting) != 0) return fail();
    if (waiting == 0) return kNothingWaiting;
    return net_recv(socket, buffer, count);
}

int net_wait_readable(Socket socket, unsigned milliseconds) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(handle(socket), &waiting);
    timeval limit{};
    limit.tv_sec = static_cast<long>(milliseconds / 1000);
    limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    const int ready = select(0, &waiting, nullptr, nullptr, &limit);
    if (ready < 0) return fail();
    return ready > 0 ? 1 : 0;
}

long net_recv_all(Socket socket, void* buffer, std::size_t count) {
    // A loop rather than MSG_WAITALL, whose bytes Windows does not promise to
    // hand over when the timeout ends the wait: a timeout after some bytes
    // gives those bytes.
    char* next = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        const int part = recv(handle(socket), next + got, chunk(count - got), 0);
        if (part == 0) break;
        if (part < 0) {
            if (got > 0) break;
            return fail();
        }
        got += static_cast<std::size_t>(part);
    }
    return static_cast<long>(got);
}

long net_send(Socket socket, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        const int sent = send(handle(socket), next, chunk(left), 0);
        if (sent < 0) {
            return fail();
        }
        next += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return static_cast<long>(count);
}

long long net_send_file(Socket socket, FileHandle file, std::uint64_t offset, std::size_t count) {
    // Zero would make TransmitFile send the whole file.
    if (count == 0) {
        return 0;
    }
    // The send timeout does not reach TransmitFile, so the call waits for it
    // itself and bounds the whole call; small pieces keep that bound fair to
    // a slow reader. Client editions of Windows also run only two such calls
    // at once and queue the others, which short calls keep moving.
    constexpr std::size_t kPieceMax = 1u << 20;
    // What TransmitFile does past the end is not promised; the end is read
    // here, so the call returns 0 there on every version.
    const auto source = reinterpret_cast<HANDLE>(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(source, &size)) {
        t_last_error = last_windows_error();
        return -1;
    }
    const auto end = static_cast<std::uint64_t>(size.QuadPart);
    if (offset >= end) {
        return 0;
    }
    const auto piece = static_cast<DWORD>(std::min<std::uint64_t>({count, kPieceMax, end - offset}));
    DWORD limit = 0;
    int limit_length = sizeof limit;
    if (getsockopt(handle(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&limit), &limit_length) != 0 ||
        limit == 0) {
        limit = INFINITE;
    }
    // The offset goes in the OVERLAPPED, so the file's own position (and any
    // other reader of the same handle) is left alone.
    OVERLAPPED call{};
    call.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    call.OffsetHigh = static_cast<DWORD>(offset >> 32);
    call.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (call.hEvent == nullptr) {
        t_last_error = last_windows_error();
        return -1;
    }
    const SOCKET target = handle(socket);
    if (!TransmitFile(target, source, piece, 0, &call, nullptr, 0)) {
        const int started = WSAGetLastError();
        if (started != WSA_IO_PENDING && started != ERROR_IO_PENDING) {
            CloseHandle(call.hEvent);
            return fail();
        }
        if (WaitForSingleObject(call.hEvent, limit) != WAIT_OBJECT_0) {
            // The socket is left mid-answer: whatever part went out, the
            // caller can only close it now.
            CancelIoEx(reinterpret_cast<HANDLE>(target), &call);
            DWORD ignored = 0;
            DWORD flags = 0;
            WSAGetOverlappedResult(target, &call, &ignored, TRUE, &flags);
            CloseHandle(call.hEvent);
            t_last_error = kSocketTimedOut;
            return -1;
        }
    }
    DWORD sent = 0;
    DWORD flags = 0;
    const BOOL done = WSAGetOverlappedResult(target, &call, &sent, FALSE, &flags);
    if (!done) {
        fail();
    }
    CloseHandle(call.hEvent);
    return done ? static_cast<long long>(sent) : -1;
}

void net_close(Socket socket) {
    if (socket != kInvalidSocket) {
        closesocket(handle(socket));
    }
}

void net_shutdown(Socket socket) {
    if (socket != kInvalidSocket) {
        shutdown(handle(socket), SD_BOTH);
        // A shutdown leaves a TransmitFile that waits for the reader waiting;
        // cancelled, it ends (the file sender returns -1) like a blocked send.
        CancelIoEx(reinterpret_cast<HANDLE>(handle(socket)), nullptr);
    }
}

int net_last_error() { return t_last_error; }

void net_address_text(std::uint32_t address, char (&text)[16]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

int net_address_table(std::uint32_t* rows, int capacity, int* row_count) {
    std::vector<unsigned char> storage;
    IP_ADAPTER_ADDRESSES* first = nullptr;
    const int result = read_adapters(storage, &first);
    if (result != kErrorNone) {
        return result;
    }
    std::vector<InterfaceAddress> entries;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const SOCKADDR* socket_address = unicast->Address.lpSockaddr;
            if (socket_address == nullptr || socket_address->sa_family != AF_INET) {
                continue;
            }
            const auto* inet = reinterpret_cast<const sockaddr_in*>(socket_address);
            entries.push_back(InterfaceAddress{adapter->OperStatus == IfOperStatusUp,
                                             adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK, inet->sin_addr.s_addr});
        }
    }
    *row_count = order_address_table(entries, rows, capacity);
    return 0;
}

}  // namespace bw
