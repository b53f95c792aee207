#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/errors.h"
#include "platform/net.h"
#include "platform/posix/address_order.h"
#include "platform/posix/error_map.h"

namespace bw {

namespace {

// Kept per thread like the socket library's own last error, and captured at
// the failure so that console output in between cannot change it.
thread_local int t_last_error = kErrorNone;

int fail() {
    t_last_error = error_from_errno(errno);
    return -1;
}

int descriptor(Socket socket) { return static_cast<int>(socket); }

int set_timeout(Socket socket, int option, unsigned milliseconds) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000u) * 1000u);
    if (setsockopt(descriptor(socket), SOL_SOCKET, option, &limit, sizeof limit) != 0) {
        return fail();
    }
    return 0;
}

// The send timeout set on the socket; zero when there is none.
std::chrono::microseconds send_timeout(int fd) {
    timeval limit{};
    socklen_t length = sizeof limit;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, &length) != 0) {
        return std::chrono::microseconds{0};
    }
    return std::chrono::seconds{limit.tv_sec} + std::chrono::microseconds{limit.tv_usec};
}

}  // namespace

int net_startup() { return 0; }

void net_cleanup() {}

Socket net_tcp_socket() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        fail();
        return kInvalidSocket;
    }
    return fd;
}

int net_bind(Socket socket, std::uint32_t address, std::uint16_t port) {
    // A restart must not wait for the last run's connections to time out.
    // On Linux this still never lets two listeners share a port.
    const int on = 1;
    setsockopt(descriptor(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (bind(descriptor(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return fail();
    }
    return 0;
}

int net_listen(Socket socket, int backlog) {
    return listen(descriptor(socket), backlog) == 0 ? 0 : fail();
}

Socket net_accept(Socket listener, std::uint32_t* peer_address) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(descriptor(listener), reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_CLOEXEC);
        if (fd >= 0) {
            // Each answer leaves in whole sends; Nagle's wait would hold the
            // tail of one (a TLS alert, a handshake's last record) until the
            // visitor's delayed acknowledgement, some 40 ms later.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (peer_address != nullptr) {
                *peer_address = peer.sin_addr.s_addr;
            }
            return fd;
        }
        if (errno != EINTR) {
            fail();
            return kInvalidSocket;
        }
    }
}


int net_set_receive_timeout(Socket socket, unsigned milliseconds) {
    return set_timeout(socket, SO_RCVTIMEO, milliseconds);
}

int net_set_send_timeout(Socket socket, unsigned milliseconds) {
    return set_timeout(socket, SO_SNDTIMEO, milliseconds);
}

long net_recv(Socket socket, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = recv(descriptor(socket), buffer, count, 0);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            return fail();
        }
    }
}

long net_recv_waiting(Socket socket, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = recv(descriptor(socket), buffer, count, MSG_DONTWAIT);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return kNothingWaiting;
        }
        if (errno != EINTR) {
            return fail();
        }
    }
}

int net_wait_readable(Socket socket, unsigned milliseconds) {
    pollfd waiting{descriptor(socket), POLLIN, 0};
    const int limit = milliseconds > 0x7fffffffu ? 0x7fffffff : static_cast<int>(milliseconds);
    const int ready = poll(&waiting, 1, limit);
    if (ready < 0) {
        // A signal ends the wait early; the caller waits out the rest.
        return errno == EINTR ? 0 : fail();
    }
    return ready > 0 ? 1 : 0;
}

long net_recv_all(Socket socket, void* buffer, std::size_t count) {
    for (;;) {
        // A timeout after some bytes gives those bytes, as the socket library does.
        const ssize_t got = recv(descriptor(socket), buffer, count, MSG_WAITALL);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            return fail();
        }
    }
}

long net_send(Socket socket, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    std::size_t left = count;
    // The send timeout bounds the whole call: a send cut short by it is not
    // followed by another that would wait as long again. It is read only once
    // a send falls short, which a whole answer into a free socket never does.
    std::chrono::microseconds limit{-1};
    const auto started = std::chrono::steady_clock::now();
    while (left > 0) {
        // MSG_NOSIGNAL: a visitor who hangs up gives an error here, not SIGPIPE.
        const ssize_t sent = send(descriptor(socket), next, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail();
        }
        next += sent;
        left -= static_cast<std::size_t>(sent);
        if (left > 0 && limit.count() < 0) {
            limit = send_timeout(descriptor(socket));
        }
        if (left > 0 && limit.count() > 0 && std::chrono::steady_clock::now() - started >= limit) {
            errno = EAGAIN;
            return fail();
        }
    }
    return static_cast<long>(count);
}

long long net_send_file(Socket socket, FileHandle file, std::uint64_t offset, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    // sendfile has no MSG_NOSIGNAL: a visitor who hangs up would raise
    // SIGPIPE, which ends a process that does not ignore it. The signal is
    // held back on this thread for the call and, when the call raised it,
    // taken off again, so no other thread sees it either.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    auto position = static_cast<off_t>(offset);
    ssize_t sent = -1;
    while ((sent = sendfile(descriptor(socket), static_cast<int>(file), &position, count)) < 0 &&
           errno == EINTR) {
    }
    const int sent_error = errno;
    // A call cut short by a broken pipe returns the bytes it sent, yet has
    // raised the signal all the same.
    if (!was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            sigtimedwait(&pipe_signal, nullptr, &none);
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (sent < 0) {
        errno = sent_error;
        return fail();
    }
    return static_cast<long long>(sent);
}

void net_close(Socket socket) {
    if (socket != kInvalidSocket) {
        close(descriptor(socket));
    }
}

void net_shutdown(Socket socket) {
    if (socket != kInvalidSocket) {
        ::shutdown(descriptor(socket), SHUT_RDWR);
    }
}

int net_last_error() { return t_last_error; }

void net_address_text(std::uint32_t address, char (&text)[16]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

int net_address_table(std::uint32_t* rows, int capacity, int* row_count) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return error_from_errno(errno);
    }
    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const auto* inet = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        entries.push_back(interface_address(item->ifa_flags, inet->sin_addr.s_addr));
    }
    freeifaddrs(list);
    *row_count = order_address_table(entries, rows, capacity);
    return 0;
}

}  // namespace bw
