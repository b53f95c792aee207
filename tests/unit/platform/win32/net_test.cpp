// Winsock through the program's socket calls over loopback, and the order of
// the address table.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/common/address_order.h"
#include "wide_scratch.h"

namespace bw {
namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::uint32_t address_of(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

std::string text_of(std::uint32_t address) {
    char text[16] = {};
    net_address_text(address, text);
    return text;
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(net_startup(), 0); }
    void TearDown() override { net_cleanup(); }
};

// A listener on a free loopback port, a client connected to it and the
// accepted end.
struct LoopbackPair {
    Socket listener = kInvalidSocket;
    Socket client = kInvalidSocket;
    Socket server = kInvalidSocket;
    std::uint32_t peer = 0;
    std::uint16_t port = 0;

    LoopbackPair() {
        listener = net_tcp_socket();
        if (listener == kInvalidSocket || net_bind(listener, kLoopback, 0) != 0 || net_listen(listener, 1) != 0) {
            return;
        }
        sockaddr_in address{};
        int length = sizeof address;
        getsockname(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        client = net_tcp_socket();
        if (connect(static_cast<SOCKET>(client), reinterpret_cast<sockaddr*>(&address), length) != 0) {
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

TEST_F(NetTest, SendAllAndReceiveAllOverLoopback) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    EXPECT_EQ(pair.peer, kLoopback);
    ASSERT_EQ(net_set_receive_timeout(pair.server, 5000), 0);

    // Far more than the socket buffers hold, so sends are partial.
    std::string sent(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 % 251);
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

// A file on disk for net_send_file, its bytes a pattern no two offsets share
// within 251, so a slice from the wrong place shows.
class SendFileTest : public NetTest {
protected:
    test::WideScratchFolder scratch_{L"sendfile"};
    std::string bytes_;
    FileHandle file_ = kInvalidFile;

    void make(std::size_t size) {
        ASSERT_FALSE(scratch_.utf8().empty());
        bytes_.resize(size);
        for (std::size_t i = 0; i < size; ++i) bytes_[i] = static_cast<char>(i * 131 % 251);
        const std::string name = scratch_.utf8() + "/offer.bin";
        const FileHandle out = file_create_new(name.c_str(), nullptr);
        ASSERT_NE(out, kInvalidFile);
        ASSERT_EQ(file_write(out, bytes_.data(), bytes_.size()), static_cast<long>(bytes_.size()));
        file_close(out);
        file_ = file_open_read(name.c_str(), nullptr);
        ASSERT_NE(file_, kInvalidFile);
    }
    void TearDown() override {
        file_close(file_);
        NetTest::TearDown();
    }
};

TEST_F(SendFileTest, SendsARangeFromTheFileAndLeavesItsPositionAlone) {
    make(6 * 1024 * 1024 + 3);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_receive_timeout(pair.client, 5000), 0);

    // More than one call sends, from an odd offset that shows a slice taken
    // from the wrong place.
    const std::uint64_t offset = 1'000'003;
    const std::size_t count = 4 * 1024 * 1024 + 7;
    long long sent = 0;
    int calls = 0;
    std::thread sender([&] {
        for (; calls < 10'000 && sent < static_cast<long long>(count); ++calls) {
            const long long part = net_send_file(pair.server, file_, offset + static_cast<std::uint64_t>(sent),
                                                 count - static_cast<std::size_t>(sent));
            if (part <= 0) break;
            sent += part;
        }
    });
    std::string received(count, '\0');
    const long got = net_recv_all(pair.client, received.data(), received.size());
    sender.join();
    EXPECT_EQ(sent, static_cast<long long>(count));
    EXPECT_GE(calls, 5);  // at most 1 MiB a call
    ASSERT_EQ(got, static_cast<long>(count));
    EXPECT_TRUE(received == bytes_.substr(offset, count));

    char start[4] = {};
    EXPECT_EQ(file_read(file_, start, sizeof start), 4);
    EXPECT_EQ(std::string(start, 4), bytes_.substr(0, 4));
}

TEST_F(SendFileTest, StopsAtTheEndOfTheFile) {
    make(1000);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    EXPECT_EQ(net_send_file(pair.server, file_, 990, 100), 10);
    EXPECT_EQ(net_send_file(pair.server, file_, 1000, 100), 0);
    EXPECT_EQ(net_send_file(pair.server, file_, 5000, 100), 0);
    // Zero would have TransmitFile send the whole file.
    EXPECT_EQ(net_send_file(pair.server, file_, 0, 0), 0);
    ASSERT_EQ(net_set_receive_timeout(pair.client, 5000), 0);
    char tail[16] = {};
    EXPECT_EQ(net_recv(pair.client, tail, sizeof tail), 10);
    EXPECT_EQ(std::string(tail, 10), bytes_.substr(990));
}

// A reader that stops: the calls end with a timeout, each within a bounded
// time, once the socket buffers are full.
TEST_F(SendFileTest, AReaderThatStopsEndsTheCallsWithATimeout) {
    make(64 * 1024 * 1024);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_send_timeout(pair.server, 300), 0);
    const auto start = std::chrono::steady_clock::now();
    long long result = 0;
    std::uint64_t offset = 0;
    for (int round = 0; round < 64; ++round) {
        result = net_send_file(pair.server, file_, offset, bytes_.size() - offset);
        if (result <= 0) break;
        offset += static_cast<std::uint64_t>(result);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(net_last_error(), kSocketTimedOut);
    EXPECT_LT(offset, bytes_.size());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// The stop paths end a connection with net_shutdown while its thread waits in
// the sender for a reader that takes nothing, with no send timeout to end it.
TEST_F(SendFileTest, EndingTheConnectionEndsAWaitingCall) {
    make(64 * 1024 * 1024);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    long long result = 0;
    std::uint64_t offset = 0;
    std::thread sender([&] {
        for (int round = 0; round < 64; ++round) {
            result = net_send_file(pair.server, file_, offset, bytes_.size() - offset);
            if (result <= 0) break;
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

TEST_F(SendFileTest, AGoneReaderIsAnError) {
    make(4 * 1024 * 1024);
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    // Linger 0 on the reader: its close resets the connection at once.
    const linger abort_close{1, 0};
    setsockopt(static_cast<SOCKET>(pair.client), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_close),
               sizeof abort_close);
    net_close(pair.client);
    pair.client = kInvalidSocket;
    long long result = 0;
    for (int round = 0; round < 50 && result >= 0; ++round) {
        result = net_send_file(pair.server, file_, 0, bytes_.size());
    }
    EXPECT_EQ(result, -1);
    // Windows says reset or aborted; Wine, once the reset has come in, not connected.
    const int code = net_last_error();
    EXPECT_TRUE(code == kSocketConnectionReset || code == kSocketConnectionAborted || code == kSocketNotConnected)
        << code;
}

TEST_F(NetTest, ReceiveTimesOutAndHandsOverWhatCameBefore) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_EQ(net_set_receive_timeout(pair.server, 200), 0);
    char buffer[8];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_recv(pair.server, buffer, sizeof buffer), -1);
    EXPECT_EQ(net_last_error(), kSocketTimedOut);

    ASSERT_EQ(net_send(pair.client, "xy", 2), 2);
    EXPECT_EQ(net_recv_all(pair.server, buffer, sizeof buffer), 2);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// Waiting for bytes ends with 0 after its time, with 1 as soon as bytes or
// the peer's close are there; the bytes stay for the receive.
TEST_F(NetTest, WaitReadableTellsWhetherAReceiveWouldBlock) {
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
TEST_F(NetTest, ReceiveWithoutWaitTakesOnlyWhatIsThere) {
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

// A process the program starts (the folder window) inherits none of its
// sockets, and no other program can bind the listener's port beside it.
TEST_F(NetTest, SocketsAreNotInheritedAndListenersAreExclusive) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    for (const Socket socket : {pair.listener, pair.client, pair.server}) {
        DWORD flags = HANDLE_FLAG_INHERIT;
        ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    }
    BOOL exclusive = FALSE;
    int length = sizeof exclusive;
    ASSERT_EQ(getsockopt(static_cast<SOCKET>(pair.listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                         reinterpret_cast<char*>(&exclusive), &length),
              0);
    EXPECT_TRUE(exclusive);
}

TEST_F(NetTest, ATakenPortAndAForeignAddressCarryTheProgramsCodes) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    const Socket second = net_tcp_socket();
    ASSERT_NE(second, kInvalidSocket);
    EXPECT_EQ(net_bind(second, kLoopback, pair.port), -1);
    EXPECT_EQ(net_last_error(), kSocketAddressInUse);
    net_close(second);

    // 192.0.2.1 (a documentation address) belongs to no adapter of this PC.
    const Socket third = net_tcp_socket();
    EXPECT_EQ(net_bind(third, address_of("192.0.2.1"), 0), -1);
    EXPECT_EQ(net_last_error(), kSocketAddressNotAvailable);
    net_close(third);
}

// The answer must reach a client that sent more than was read, instead of
// being destroyed by a reset.
TEST_F(NetTest, CloseAfterResponseDeliversTheAnswerDespiteUnreadBytes) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ready());
    const std::string unread(256 * 1024, 'u');
    std::thread sender([&] { net_send(pair.client, unread.data(), unread.size()); });
    char first[16];
    ASSERT_GT(net_recv(pair.server, first, sizeof first), 0);
    const std::string answer(64 * 1024, 'a');
    ASSERT_EQ(net_send(pair.server, answer.data(), answer.size()), static_cast<long>(answer.size()));
    net_close_after_response(pair.server);
    pair.server = kInvalidSocket;
    sender.join();

    ASSERT_EQ(net_set_receive_timeout(pair.client, 5000), 0);
    std::string received(answer.size() + 1, '\0');
    EXPECT_EQ(net_recv_all(pair.client, received.data(), received.size()), static_cast<long>(answer.size()));
    received.resize(answer.size());
    EXPECT_TRUE(received == answer);
}

TEST_F(NetTest, TheAddressTableStartsWithLoopback) {
    std::uint32_t rows[8] = {};
    int count = 0;
    ASSERT_EQ(net_address_table(rows, 8, &count), 0);
    ASSERT_GE(count, 1);
    EXPECT_EQ(text_of(rows[0]), "127.0.0.1");
    // Only the capacity is filled; the count is the whole table's.
    std::uint32_t one[1] = {};
    int again = 0;
    ASSERT_EQ(net_address_table(one, 1, &again), 0);
    EXPECT_EQ(again, count);
    EXPECT_EQ(one[0], rows[0]);
}

TEST(AddressOrderTest, AdaptersThatAreUpLoopbackFirstThenAscendingEachOnce) {
    std::vector<InterfaceAddress> entries = {
        {true, false, address_of("192.168.1.20")},
        {false, false, address_of("10.0.0.1")},     // down
        {true, false, address_of("10.0.0.9")},
        {true, true, address_of("127.0.0.1")},
        {true, false, address_of("172.16.0.1")},
        {true, false, address_of("10.0.0.9")},      // the same address on a second adapter
        {true, false, address_of("127.0.1.1")},     // 127.x without the loopback type
        {true, false, address_of("9.255.255.255")},
    };
    std::uint32_t rows[8] = {};
    const int count = order_address_table(entries, rows, 8);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(text_of(rows[i]));
    EXPECT_EQ(texts, (std::vector<std::string>{"127.0.0.1", "127.0.1.1", "9.255.255.255", "10.0.0.9", "172.16.0.1",
                                               "192.168.1.20"}));

    std::vector<InterfaceAddress> again = {
        {true, false, address_of("10.0.0.2")}, {true, true, address_of("127.0.0.1")},
        {true, false, address_of("10.0.0.1")}};
    std::uint32_t two[2] = {};
    EXPECT_EQ(order_address_table(again, two, 2), 3);
    EXPECT_EQ(text_of(two[0]), "127.0.0.1");
    EXPECT_EQ(text_of(two[1]), "10.0.0.1");

    std::vector<InterfaceAddress> all_down = {{false, true, address_of("127.0.0.1")}};
    EXPECT_EQ(order_address_table(all_down, two, 2), 0);
}

}  // namespace
}  // namespace bw
