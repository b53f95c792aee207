#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_folder.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/net.h"

namespace bw {
namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A listener on a free loopback port, a client connected to it and the
// accepted end.
struct LoopbackPair {
    Socket listener = kInvalidSocket;
    Socket client = kInvalidSocket;
    Socket server = kInvalidSocket;
    std::uint32_t peer = 0;

    LoopbackPair() {
        listener = net_tcp_socket();
        if (listener == kInvalidSocket || net_bind(listener, kLoopback, 0) != 0 ||
            net_listen(listener, 1) != 0) {
            return;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&address), &length);
        client = net_tcp_socket();
        if (connect(static_cast<int>(client), reinterpret_cast<sockaddr*>(&address), length) != 0) {
            return;
        }
        server = net_accept(listener, &peer);
    }
    ~LoopbackPair() {
        net_close(client);
        net_close(server);
        net_close(listener);
    }
    bool ready() const { return server != kInvalidSocket; }
};

TEST(NetTest, SendAllAndReceiveAllOverLoopback) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    EXPECT_EQ(pair.peer, kLoopback);
    ASSERT_EQ(net_set_receive_timeout(pair.server, 5000), 0);

    // Far more than the socket buffers hold, so sends are partial.
    std::string sent(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>(i * 131 % 251);
    }
    long send_result = 0;
    std::thread sender([&] { send_result = net_send(pair.client, sent.data(), sent.size()); });
    std::string received(sent.size(), '\0');
    const long got = net_recv_all(pair.server, received.data(), received.size());
    sender.join();
    EXPECT_EQ(send_result, static_cast<long>(sent.size()));
    EXPECT_EQ(got, static_cast<long>(sent.size()));
    EXPECT_TRUE(received == sent);

    // A plain receive gives what is there; a closed peer gives 0.
    ASSERT_EQ(net_send(pair.client, "abc", 3), 3);
    net_close(pair.client);
    pair.client = kInvalidSocket;
    char buffer[16] = {};
    EXPECT_EQ(net_recv_all(pair.server, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), 0);
}

TEST(NetTest, ReceiveTimesOut) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_receive_timeout(pair.server, 200), 0);
    char buffer[8];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), -1);
    EXPECT_EQ(net_last_error(), kSocketTimedOut);

    // Bytes that arrived before the timeout are handed over.
    ASSERT_EQ(net_send(pair.client, "xy", 2), 2);
    EXPECT_EQ(net_recv_all(pair.server, buffer, sizeof buffer), 2);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// Waiting for bytes ends with 0 after its time, with 1 as soon as bytes or
// the peer's close are there; the bytes stay for the receive.
TEST(NetTest, WaitReadableTellsWhetherAReceiveWouldBlock) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_wait_readable(pair.server, 150), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));

    std::thread late([&pair] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        net_send(pair.client, "ab", 2);
    });
    EXPECT_EQ(net_wait_readable(pair.server, 5000), 1);
    late.join();
    char buffer[8];
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), 2);

    net_close(pair.client);
    pair.client = kInvalidSocket;
    EXPECT_EQ(net_wait_readable(pair.server, 5000), 1);
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), 0);
}

// A receive without a wait takes the bytes that are there, up to its count,
// and says so at once when there are none; the socket still blocks after it.
TEST(NetTest, ReceiveWithoutWaitTakesOnlyWhatIsThere) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    char buffer[8] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_recv_waiting(pair.server, buffer, sizeof buffer), kNothingWaiting);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    ASSERT_EQ(net_send(pair.client, "abcdefghij", 10), 10);
    ASSERT_EQ(net_wait_readable(pair.server, 5000), 1);
    std::string taken;
    for (int round = 0; round < 10 && taken.size() < 10; ++round) {
        const long got = net_recv_waiting(pair.server, buffer, 4);
        if (got == kNothingWaiting) {
            ASSERT_EQ(net_wait_readable(pair.server, 5000), 1);
            continue;
        }
        ASSERT_GT(got, 0);
        ASSERT_LE(got, 4);
        taken.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(taken, "abcdefghij");
    EXPECT_EQ(net_recv_waiting(pair.server, buffer, sizeof buffer), kNothingWaiting);

    std::thread late([&pair] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        net_send(pair.client, "z", 1);
    });
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), 1) << "the receive after it still waits";
    late.join();

    net_close(pair.client);
    pair.client = kInvalidSocket;
    ASSERT_EQ(net_wait_readable(pair.server, 5000), 1);
    const long at_close = net_recv_waiting(pair.server, buffer, sizeof buffer);
    EXPECT_TRUE(at_close == 0 || at_close == kNothingWaiting) << at_close;
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), 0);
}

// A peer that never reads: the whole send fails once the timeout has passed,
// not once per piece the socket buffers still took.
TEST(NetTest, SendTimesOutWhenThePeerDoesNotRead) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_send_timeout(pair.server, 300), 0);
    const std::string sent(64 * 1024 * 1024, 's');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_send(pair.server, sent.data(), sent.size()), -1);
    EXPECT_EQ(net_last_error(), kSocketTimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

TEST(NetTest, SendToAGonePeerFailsWithoutKillingTheProcess) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    // Linger 0: the close resets the connection at once.
    const linger abort_close{1, 0};
    setsockopt(static_cast<int>(pair.client), SOL_SOCKET, SO_LINGER, &abort_close,
               sizeof abort_close);
    net_close(pair.client);
    pair.client = kInvalidSocket;
    const std::string chunk(64 * 1024, 'z');
    long result = 0;
    for (int round = 0; round < 50 && result >= 0; ++round) {
        result = net_send(pair.server, chunk.data(), chunk.size());
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(net_last_error(), kSocketConnectionReset);
}

// A file on disk for net_send_file, its bytes a pattern no two offsets share
// within 251, so a slice from the wrong place shows.
class SendFileTest : public ::testing::Test {
protected:
    test::ScratchFolder scratch_{"sendfile"};
    std::string bytes_;
    FileHandle file_ = kInvalidFile;

    void make(std::size_t size) {
        bytes_.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes_[i] = static_cast<char>(i * 131 % 251);
        }
        const std::string name = scratch_.path() + "/offer.bin";
        std::ofstream(name, std::ios::binary) << bytes_;
        file_ = file_open_read(name.c_str(), nullptr);
        ASSERT_NE(file_, kInvalidFile);
    }
    void TearDown() override { file_close(file_); }
};

TEST_F(SendFileTest, SendsARangeFromTheFileAndLeavesItsPositionAlone) {
    ASSERT_FALSE(scratch_.path().empty());
    make(6 * 1024 * 1024 + 3);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_receive_timeout(pair.client, 5000), 0);

    // More than the socket buffers hold, so calls come back short; an odd
    // offset shows a slice taken from the wrong place.
    const std::uint64_t offset = 1'000'003;
    const std::size_t count = 4 * 1024 * 1024 + 7;
    long long sent = 0;
    std::thread sender([&] {
        for (int round = 0; round < 10'000 && sent < static_cast<long long>(count); ++round) {
            const long long part = net_send_file(pair.server, file_, offset + static_cast<std::uint64_t>(sent),
                                                 count - static_cast<std::size_t>(sent));
            if (part <= 0) {
                break;
            }
            sent += part;
        }
    });
    std::string received(count, '\0');
    const long got = net_recv_all(pair.client, received.data(), received.size());
    sender.join();
    EXPECT_EQ(sent, static_cast<long long>(count));
    ASSERT_EQ(got, static_cast<long>(count));
    EXPECT_TRUE(received == bytes_.substr(offset, count));

    char start[4] = {};
    EXPECT_EQ(file_read(file_, start, sizeof start), 4);
    EXPECT_EQ(std::string(start, 4), bytes_.substr(0, 4));
}

TEST_F(SendFileTest, StopsAtTheEndOfTheFile) {
    ASSERT_FALSE(scratch_.path().empty());
    make(1000);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    EXPECT_EQ(net_send_file(pair.server, file_, 990, 100), 10);
    EXPECT_EQ(net_send_file(pair.server, file_, 1000, 100), 0);
    EXPECT_EQ(net_send_file(pair.server, file_, 5000, 100), 0);
    EXPECT_EQ(net_send_file(pair.server, file_, 0, 0), 0);
    char tail[16] = {};
    ASSERT_EQ(net_set_receive_timeout(pair.client, 5000), 0);
    EXPECT_EQ(net_recv(pair.client, tail, sizeof tail), 10);
    EXPECT_EQ(std::string(tail, 10), bytes_.substr(990));
}

// A reader that stops: the call comes back after the send timeout with what
// the buffers took, and the next one fails, each within a bounded time.
TEST_F(SendFileTest, AReaderThatStopsEndsTheCallsWithATimeout) {
    ASSERT_FALSE(scratch_.path().empty());
    make(64 * 1024 * 1024);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_send_timeout(pair.server, 300), 0);
    const auto start = std::chrono::steady_clock::now();
    long long result = 0;
    std::uint64_t offset = 0;
    for (int round = 0; round < 20; ++round) {
        result = net_send_file(pair.server, file_, offset, bytes_.size() - offset);
        if (result <= 0) {
            break;
        }
        offset += static_cast<std::uint64_t>(result);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(net_last_error(), kSocketTimedOut);
    EXPECT_LT(offset, bytes_.size());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

// The stop paths end a connection with net_shutdown while its thread waits in
// the sender for a reader that takes nothing, with no send timeout to end it.
TEST_F(SendFileTest, EndingTheConnectionEndsAWaitingCall) {
    ASSERT_FALSE(scratch_.path().empty());
    make(64 * 1024 * 1024);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    long long result = 0;
    std::uint64_t offset = 0;
    std::thread sender([&] {
        for (int round = 0; round < 64; ++round) {
            result = net_send_file(pair.server, file_, offset, bytes_.size() - offset);
            if (result <= 0) {
                break;
            }
            offset += static_cast<std::uint64_t>(result);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto ended = std::chrono::steady_clock::now();
    net_shutdown(pair.server);
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(5));
    EXPECT_EQ(result, -1);
    EXPECT_LT(offset, bytes_.size());
}

// The process takes SIGPIPE as it comes here (the program ignores it, a
// test binary does not): a gone reader must still be an error code.
TEST_F(SendFileTest, AGoneReaderIsAnErrorAndNoSignal) {
    ASSERT_FALSE(scratch_.path().empty());
    make(4 * 1024 * 1024);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    const auto previous = signal(SIGPIPE, SIG_DFL);
    // Linger 0 on the reader: its close resets the connection at once.
    const linger abort_close{1, 0};
    setsockopt(static_cast<int>(pair.client), SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    net_close(pair.client);
    pair.client = kInvalidSocket;
    long long result = 0;
    for (int round = 0; round < 50 && result >= 0; ++round) {
        result = net_send_file(pair.server, file_, 0, bytes_.size());
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(net_last_error(), kSocketConnectionReset);

    // A connection the stop paths ended (net_shutdown) breaks the pipe, which
    // is where the kernel raises the signal.
    LoopbackPair ended;
    ASSERT_TRUE(ended.ready());
    net_shutdown(ended.server);
    EXPECT_EQ(net_send_file(ended.server, file_, 0, bytes_.size()), -1);
    EXPECT_EQ(net_last_error(), kSocketConnectionReset);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    signal(SIGPIPE, previous);
}

TEST(NetTest, BindFailuresCarryTheProgramsCodes) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    sockaddr_in taken{};
    socklen_t length = sizeof taken;
    getsockname(static_cast<int>(pair.listener), reinterpret_cast<sockaddr*>(&taken), &length);

    const Socket second = net_tcp_socket();
    ASSERT_NE(second, kInvalidSocket);
    EXPECT_EQ(net_bind(second, kLoopback, ntohs(taken.sin_port)), -1);
    EXPECT_EQ(net_last_error(), kSocketAddressInUse);
    // An address this PC does not have (a documentation range); nothing is sent.
    EXPECT_EQ(net_bind(second, htonl(0xC0000201u), 0), -1);
    EXPECT_EQ(net_last_error(), kSocketAddressNotAvailable);
    net_close(second);
}

TEST(NetTest, AddressText) {
    char text[16];
    net_address_text(htonl(0xC0A8010Au), text);
    EXPECT_STREQ(text, "192.168.1.10");
    net_address_text(htonl(0xFFFFFFFFu), text);
    EXPECT_STREQ(text, "255.255.255.255");
    net_address_text(0, text);
    EXPECT_STREQ(text, "0.0.0.0");
}

TEST(NetTest, AddressTableOfThisPcStartsWithLoopback) {
    std::uint32_t rows[4] = {};
    int count = 0;
    ASSERT_EQ(net_address_table(rows, 4, &count), 0);
    ASSERT_GE(count, 1);  // a test run always has loopback up
    EXPECT_EQ(ntohl(rows[0]) >> 24, 127u);
}

}  // namespace
}  // namespace bw
