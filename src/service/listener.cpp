// The plain service's listening socket and the accept routine. Socket errors
// are not table messages: they are formatted here, at start-up one row below
// the last line, once serving in the activity area.
#include "service/listener.h"

#include <array>
#include <cstdio>

#include "service/shutdown_state.h"
#include "console/activity.h"
#include "console/activity_board.h"
#include "console/messages.h"
#include "platform/process.h"

namespace bw {

namespace {

constexpr std::uint16_t kPlainPort = 80;
constexpr int kPlainBacklog = 10;
constexpr unsigned kAcceptRetryPauseMs = 100;

using ErrorText = std::array<char, 1024>;

void show_below(ScreenCursor& cursor, const ErrorText& text) {
    cursor.current.row += 1;
    write_text_at(cursor.current, text.data());
}

}  // namespace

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
        ErrorText text{};
        std::snprintf(text.data(), text.size(), "Cannot bind socket error: %i", net_last_error());
        show_below(cursor, text);
        fatal_wait();
    }
    net_listen(socket, kPlainBacklog);
    shutdown_state().plain_listener = socket;
}

Socket accept_client(Socket listener, std::uint32_t& peer) {
    for (;;) {
        const Socket client = net_accept(listener, &peer);
        if (client != kInvalidSocket) return client;
        ErrorText text{};
        std::snprintf(text.data(), text.size(), "Cannot accept connection: %i", net_last_error());
        show_activity_text(text.data());
        sleep_ms(kAcceptRetryPauseMs);
    }
}

}  // namespace bw
