// The accept side of a full service: a newcomer waits for a place (and is
// neither served early nor closed), connections over their address's share
// are closed at once meanwhile, and a connection that has waited too long for
// a request head makes room. Clients come from loopback addresses of their
// own (127.0.0.x).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "server/client_intake.h"
#include "server/running_connections.h"
#include "server/slow_heads.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t loopback(int last) { return htonl(0x7F000000u | static_cast<std::uint32_t>(last)); }

class ClientIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net_startup(), 0);
        intake_.service = kServicePlain;
        intake_.listener = net_tcp_socket();
        ASSERT_EQ(net_bind(intake_.listener, loopback(1), 0), 0);
        ASSERT_EQ(net_listen(intake_.listener, 128), 0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(static_cast<int>(intake_.listener), reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = bound.sin_port;
    }
    void TearDown() override {
        for (auto& served : served_) {
            leave_service(*served);
            net_close(served->socket);
        }
        for (const int client : clients_) close(client);
        net_close(intake_.listener);
        net_cleanup();
    }

    // A client from 127.0.0.source, connected (it waits in the backlog).
    int connect_from(int source) {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = loopback(source);
        EXPECT_EQ(bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = port_;
        to.sin_addr.s_addr = loopback(1);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        clients_.push_back(client);
        return client;
    }
    // Takes the next connection and serves it as the connection threads do,
    // busy with a request unless told to wait for its head.
    RunningConnection& serve_next(bool waits_for_head = false) {
        const AcceptedClient client = next_client(intake_);
        auto served = std::make_unique<RunningConnection>();
        served->service = kServicePlain;
        served->socket = client.socket;
        served->peer = client.peer;
        enter_service(*served);
        if (!waits_for_head) end_head_wait(*served);
        served_.push_back(std::move(served));
        return *served_.back();
    }
    // Fills the service from eight addresses, eight connections each.
    void fill_service() {
        for (int address = 0; address < 8; ++address) {
            for (int i = 0; i < kAddressConnectionsMax; ++i) {
                connect_from(10 + address);
                serve_next();
            }
        }
    }
    // What the client end sees within milliseconds: 0 closed, 1 data, -1 nothing.
    static int client_sees(int client, int milliseconds) {
        timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        const ssize_t got = recv(client, &byte, 1, 0);
        return got == 0 ? 0 : got > 0 ? 1 : -1;
    }
    void forget(RunningConnection& connection) {
        leave_service(connection);
        net_close(connection.socket);
        for (auto it = served_.begin(); it != served_.end(); ++it) {
            if (it->get() == &connection) {
                served_.erase(it);
                return;
            }
        }
    }

    ClientIntake intake_;
    in_port_t port_ = 0;
    std::vector<int> clients_;
    std::vector<std::unique_ptr<RunningConnection>> served_;
};

TEST_F(ClientIntakeTest, ANewcomerWaitsForAPlaceWhileConnectionsOverTheirShareAreClosed) {
    fill_service();
    const int newcomer = connect_from(50);
    std::atomic<bool> taken{false};
    AcceptedClient next;
    std::thread accept_side([&] {
        next = next_client(intake_);
        taken = true;
    });
    // An address holding its share gets no more, at once, though the
    // service is full.
    const int over_share = connect_from(10);
    const auto asked = Clock::now();
    EXPECT_EQ(client_sees(over_share, 3000), 0);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
    // The newcomer waits: not served past the cap, not closed either.
    EXPECT_EQ(client_sees(newcomer, 300), -1);
    EXPECT_FALSE(taken);
    // One connection ends: its place goes to the newcomer.
    forget(*served_.front());
    accept_side.join();
    EXPECT_EQ(next.peer, loopback(50));
    RunningConnection served{kServicePlain, next.peer, next.socket};
    enter_service(served);
    leave_service(served);
    net_close(next.socket);
}

TEST_F(ClientIntakeTest, TheConnectionWaitingLongestForAHeadMakesRoom) {
    connect_from(20);
    RunningConnection& slow = serve_next(true);
    const auto slow_since = Clock::now();
    for (int i = 0; i < kServiceConnectionsMax - 2; ++i) {
        connect_from(30 + i / kAddressConnectionsMax);
        serve_next();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    connect_from(21);
    RunningConnection& later = serve_next(true);

    connect_from(50);
    std::atomic<bool> taken{false};
    AcceptedClient next;
    std::thread accept_side([&] {
        next = next_client(intake_);
        taken = true;
    });
    // The slow one is shut once it has waited long enough, and not before.
    ASSERT_EQ(net_wait_readable(slow.socket, 5000), 1);
    EXPECT_GE(Clock::now() - slow_since, std::chrono::milliseconds(kHeadWaitBeforeCloseMs - 100));
    char byte = 0;
    EXPECT_EQ(net_recv(slow.socket, &byte, 1), 0);
    EXPECT_FALSE(taken);
    // Its thread leaves as usual, and the newcomer has its place; the later
    // head waiter was left alone.
    forget(slow);
    accept_side.join();
    EXPECT_EQ(next.peer, loopback(50));
    EXPECT_EQ(net_wait_readable(later.socket, 0), 0);
    net_close(next.socket);
    // The place is the newcomer's until it leaves.
    RunningConnection served{kServicePlain, next.peer, kInvalidSocket};
    enter_service(served);
    leave_service(served);
}

}  // namespace
}  // namespace bw
