// Socket errors at start-up show under the last line and are still recorded
// for the stop paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/listener.h"
#include "platform/console.h"

namespace bw {
namespace {

std::string row_text(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const ConsoleCell cell = console_cell(column + i, row);
        text.append(cell.text.data(), cell.length);
    }
    return text;
}

TEST(PlainListener, BindFailureShowsTheCodeOneRowLowerAndListensAnyway) {
    ASSERT_EQ(net_startup(), 0);
    console_open_offscreen();
    ScreenCursor cursor{ConsolePosition{2, 16}, ConsolePosition{}};
    // A socket bound already (to a free loopback port) cannot be bound again.
    const Socket socket = net_tcp_socket();
    ASSERT_NE(socket, kInvalidSocket);
    const unsigned char loopback_bytes[4] = {127, 0, 0, 1};
    std::uint32_t loopback = 0;
    std::memcpy(&loopback, loopback_bytes, sizeof loopback);
    ASSERT_EQ(net_bind(socket, loopback, 0), 0);

    bind_plain_listener(cursor, socket, loopback);
    EXPECT_EQ(cursor.current.row, 17);
    const std::string shown = row_text(2, 17, 40);
    const std::string prefix = "Cannot bind socket error: ";
    ASSERT_EQ(shown.substr(0, prefix.size()), prefix);
    const std::string code = shown.substr(prefix.size());
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    EXPECT_EQ(row_text(2, 16, 1), "");
    EXPECT_EQ(plain_listener_socket(), socket);
    close_plain_listener();
    EXPECT_EQ(plain_listener_socket(), kInvalidSocket);
    net_cleanup();
}

}  // namespace
}  // namespace bw
