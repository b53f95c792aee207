// The services' listening sockets and the accept routine. Socket errors are
// not table messages: they are formatted here, at start-up one row below the
// last line, once serving in the activity area.
#include "server/listener.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string_view>

#include "console/activity.h"
#include "console/activity_board.h"
#include "console/messages.h"
#include "platform/privileges.h"
#include "platform/process.h"

namespace bw {

namespace {

constexpr std::uint16_t kPlainPort = 80;
constexpr int kPlainBacklog = 10;
constexpr std::uint16_t kSecurePort = 443;
constexpr int kSecureBacklog = 100;
constexpr unsigned kAcceptRetryPauseMs = 100;

using ErrorText = std::array<char, 1024>;

// Written by the start-up thread once, and taken out by whichever stop path
// comes first.
std::atomic<Socket>& plain_listener() {
    // Starts as kInvalidSocket, so a stop that comes before the bind finds nothing to close.
    static std::atomic<Socket> socket{kInvalidSocket};
    return socket;
}

void show_below(ScreenCursor& cursor, const ErrorText& text) {
    // The move stays in the caller's cursor, so repeated calls stack their lines: from row 10 the
    // first goes to 11, the next to 12.
    cursor.current.row += 1;
    write_text_at(cursor.current, text.data());
}

}  // namespace

void show_bind_failure(ScreenCursor& cursor, int error) {
    ErrorText text{};
    std::snprintf(text.data(), text.size(), "Cannot bind socket error: %i", error);
    show_below(cursor, text);
    ErrorText hint{};
    port_right_hint(error, hint.data(), hint.size());
    const std::string_view rows(hint.data());
    // Shows one screen row per line of the hint; an empty hint shows none. For "ab\ncd" the rows
    // span 0 to 2 and 3 to 5, then start becomes 6 and the loop ends.
    for (std::size_t start = 0; start < rows.size();) {
        // The last line may have no newline: find then returns npos, which min cuts to the end of
        // the text.
        const std::size_t end = std::min(rows.find('\n', start), rows.size());
        ErrorText row{};
        // copy writes no terminator; the zeroed row and the byte held back supply it, and a longer
        // line is cut.
        rows.copy(row.data(), std::min(end - start, row.size() - 1), start);
        show_below(cursor, row);
        start = end + 1;
    }
}

Socket create_listen_socket(ScreenCursor& cursor) {
    const Socket socket = net_tcp_socket();
    if (socket == kInvalidSocket) {
        ErrorText text{};
        std::snprintf(text.data(), text.size(), "Cannot create socket error: %lu",
                      static_cast<unsigned long>(net_last_error()));
        show_below(cursor, text);
        fatal_wait();
    }
    return socket;
}

void bind_plain_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address) {
    if (net_bind(socket, address, kPlainPort) != 0) {
        show_bind_failure(cursor, net_last_error());
        fatal_wait();
    }
    net_listen(socket, kPlainBacklog);
    plain_listener() = socket;
}

int bind_secure_listener(Socket socket, std::uint32_t address) {
    // The error is read right after the failed bind, before another socket call can replace it.
    if (net_bind(socket, address, kSecurePort) != 0) return net_last_error();
    net_listen(socket, kSecureBacklog);
    return 0;
}

// A snapshot only: close_plain_listener may take the socket out right after this load.
Socket plain_listener_socket() { return plain_listener().load(); }

void close_plain_listener() {
    // The exchange reads and clears in one step, so just one caller gets the socket and later ones
    // get kInvalidSocket. A separate load and store would let two callers close the same handle.
    const Socket socket = plain_listener().exchange(kInvalidSocket);
    if (socket != kInvalidSocket) net_close(socket);
}

Socket accept_client(Socket listener, std::uint32_t& peer) {
    for (;;) {
        const Socket client = net_accept(listener, &peer);
        if (client != kInvalidSocket) return client;
        ErrorText text{};
        std::snprintf(text.data(), text.size(), "Cannot accept connection: %i", net_last_error());
        show_activity_text(text.data());
        // Without the pause, an error that lasts would spin this loop and flood the activity area.
        sleep_ms(kAcceptRetryPauseMs);
    }
}

}  // namespace bw
