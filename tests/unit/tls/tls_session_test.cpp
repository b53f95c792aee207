// A secure connection over loopback: the handshake whatever the client's
// pieces and whoever came before, the records whole, split or two at once,
// the byte channel on top, and the alerts at both ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/activity_board.h"
#include "platform/console.h"
#include "tls/tls_session.h"
#include "tls/tls_test_peer.h"
#include "transport/client_channel.h"

namespace bw {
namespace {

using test::Bytes;
using test::screen_row;
using test::ClientPeer;

void pause_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Waits (a bounded time) until exactly `count` bytes wait unread in the socket.
bool wait_queued(int fd, std::size_t count) {
    for (int round = 0; round < 400; ++round) {
        int queued = -1;
        if (ioctl(fd, FIONREAD, &queued) == 0 && queued == static_cast<int>(count)) return true;
        pause_ms(5);
    }
    return false;
}

void send_all(int fd, const Bytes& bytes, std::size_t piece = 1 << 20) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t count = std::min(piece, bytes.size() - at);
        ASSERT_EQ(send(fd, bytes.data() + at, count, MSG_NOSIGNAL), static_cast<ssize_t>(count));
        if (at + count < bytes.size()) pause_ms(20);
    }
}

class TlsSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new test::TempHome;
        certificate_ = test::make_certificate(test::address_of(127, 0, 0, 1), 365);
        ASSERT_EQ(tls_acquire_credentials(certificate_, &credentials_), 0);
    }
    static void TearDownTestSuite() {
        tls_release_credentials(credentials_);
        cert_free(certificate_);
        delete home_;
    }

    void SetUp() override {
        console_open_offscreen();
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 10), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = address.sin_port;
        session_ = std::make_unique<TlsSession>();
        activity_board_start(ConsolePosition{3, 12});
    }
    void TearDown() override {
        tls_shutdown(*session_);
        for (const int fd : clients_) close(fd);
        close(listener_);
    }

    int connect_client() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = port_;
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const timeval timeout{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        clients_.push_back(fd);
        return fd;
    }

    // Runs the client's side of the handshake, sending its bytes in pieces;
    // `early` goes out as a record in the same send as the client's last flight.
    static bool client_handshake(ClientPeer& peer, int fd, std::size_t piece, const std::string& early = "") {
        for (int round = 0; round < 20; ++round) {
            const bool done = peer.handshake();
            Bytes out = peer.take_output();
            if (done && !early.empty()) {
                const Bytes record = peer.record(early);
                out.insert(out.end(), record.begin(), record.end());
            }
            send_all(fd, out, piece);
            if (done) return true;
            std::uint8_t buffer[16384];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            peer.receive(buffer, static_cast<std::size_t>(got));
        }
        return false;
    }

    // Accepts clients until one completes the handshake, as the accept loop
    // and the connection's thread do between them.
    void accept_session() {
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::uint32_t peer = 0;
            const Socket socket = net_accept(listener_, &peer);
            if (socket == kInvalidSocket) return;
            if (tls_start_session(*session_, socket, peer, credentials_)) return;
            net_close(socket);
        }
    }

    // Connects a client and completes the handshake.
    int connect_session(ClientPeer& peer, std::size_t piece = 1 << 20, const std::string& early = "") {
        const int fd = connect_client();
        std::thread server([this] { accept_session(); });
        EXPECT_TRUE(client_handshake(peer, fd, piece, early));
        server.join();
        return fd;
    }

    // What the client reads until it holds `want` bytes of plaintext or the
    // server closes; raw collects the bytes as they came off the wire.
    static std::string client_read(ClientPeer& peer, int fd, std::size_t want, Bytes* raw = nullptr,
                                   bool* closed = nullptr) {
        std::string text;
        for (int round = 0; round < 200 && text.size() < want; ++round) {
            std::uint8_t buffer[16384];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                if (closed != nullptr) *closed = got == 0;
                break;
            }
            if (raw != nullptr) raw->insert(raw->end(), buffer, buffer + got);
            peer.receive(buffer, static_cast<std::size_t>(got));
            text += peer.read_all();
        }
        return text;
    }

    std::string server_receive() {
        const std::uint8_t* plaintext = nullptr;
        std::size_t length = 0;
        if (tls_receive(*session_, &plaintext, &length) != 0) return "<failed>";
        return std::string(reinterpret_cast<const char*>(plaintext), length);
    }

    static test::TempHome* home_;
    static CertContext* certificate_;
    static TlsCredentials* credentials_;
    int listener_ = -1;
    in_port_t port_ = 0;
    std::vector<int> clients_;
    std::unique_ptr<TlsSession> session_;
};

test::TempHome* TlsSessionTest::home_ = nullptr;
CertContext* TlsSessionTest::certificate_ = nullptr;
TlsCredentials* TlsSessionTest::credentials_ = nullptr;

TEST_F(TlsSessionTest, HandshakeInPiecesSucceedsAfterClientsThatFailAreClosed) {
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        const int plain_http = connect_client();
        send_all(plain_http, Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'});
        close(connect_client());
        clients_.pop_back();

        ClientPeer peer(version);
        const int fd = connect_session(peer, 100);
        EXPECT_STREQ(session_->client_address.data(), "127.0.0.1");
        EXPECT_EQ(session_->socket != kInvalidSocket, true);

        std::uint8_t byte = 0;
        EXPECT_EQ(recv(plain_http, &byte, 1, 0), 0) << "closed without a word";

        send_all(fd, peer.record("after the handshake"));
        EXPECT_EQ(server_receive(), "after the handshake");
        tls_shutdown(*session_);
    }
}

// A client that trickles its hello a byte at a time, each within the receive
// timeout, is closed once the handshake has taken its whole time; the next
// client is then served.
TEST_F(TlsSessionTest, AHandshakeTrickledInIsCutOffAtItsTimeLimit) {
    ClientPeer slow;
    slow.handshake();
    const Bytes hello = slow.take_output();
    // The session's clock starts at its accept, which follows the connect:
    // taken from before it, the time seen here is never shorter than the limit.
    const auto started = std::chrono::steady_clock::now();
    const int slow_fd = connect_client();
    std::thread server([this] { accept_session(); });

    const auto limit = std::chrono::milliseconds(kHandshakeTimeLimitMs);
    bool cut_off = false;
    for (std::size_t at = 0; at < hello.size() - 1 && !cut_off; ++at) {
        if (std::chrono::steady_clock::now() - started > limit + std::chrono::seconds(3)) break;
        cut_off = send(slow_fd, hello.data() + at, 1, MSG_NOSIGNAL) != 1;
        std::uint8_t byte = 0;
        pollfd closed{slow_fd, POLLIN, 0};
        cut_off = cut_off || (poll(&closed, 1, static_cast<int>(kSecureReceiveTimeoutMs / 4)) == 1 &&
                              recv(slow_fd, &byte, 1, MSG_DONTWAIT) <= 0);
    }
    const auto taken = std::chrono::steady_clock::now() - started;
    shutdown(slow_fd, SHUT_RDWR);

    ClientPeer next;
    const int fd = connect_client();
    EXPECT_TRUE(client_handshake(next, fd, 1 << 20));
    server.join();
    EXPECT_TRUE(cut_off) << "the handshake was never cut off";
    EXPECT_GE(taken, limit);
    send_all(fd, next.record("next client"));
    EXPECT_EQ(server_receive(), "next client");
}

// A hello with a 50000-byte extension, its handshake bytes re-cut into
// records of one byte each: six bytes on the wire for each byte of hello.
Bytes hello_in_one_byte_records() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    static const std::string filler(50000, 'f');
    const auto add = [](SSL*, unsigned, const unsigned char** out, std::size_t* length, int*, void*) {
        *out = reinterpret_cast<const unsigned char*>(filler.data());
        *length = filler.size();
        return 1;
    };
    SSL_CTX_add_client_custom_ext(context, 65000, add, nullptr, nullptr, nullptr, nullptr);
    SSL* connection = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(connection, in, out);
    SSL_set_connect_state(connection);
    SSL_do_handshake(connection);
    Bytes flight(BIO_ctrl_pending(out));
    BIO_read(out, flight.data(), static_cast<int>(flight.size()));
    SSL_free(connection);
    SSL_CTX_free(context);

    Bytes records;
    for (std::size_t at = 0; at + 5 <= flight.size();) {
        const std::size_t length = (std::size_t{flight[at + 3]} << 8) | flight[at + 4];
        for (std::size_t i = 0; i < length && at + 5 + i < flight.size(); ++i) {
            records.insert(records.end(), {22, 3, 1, 0, 1, flight[at + 5 + i]});
        }
        at += 5 + length;
    }
    return records;
}

// Bytes that each keep the handshake going are still cut off once there are
// too many of them, before the server has said a word.
TEST_F(TlsSessionTest, AHandshakeOverItsByteLimitIsClosedWithoutAnswer) {
    const Bytes hello = hello_in_one_byte_records();
    ASSERT_GT(hello.size(), kHandshakeByteLimit + 16384);
    const int greedy = connect_client();
    std::thread server([this] { accept_session(); });
    bool refused = false;
    for (std::size_t at = 0; at < hello.size() && !refused; at += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, hello.size() - at);
        refused = send(greedy, hello.data() + at, count, MSG_NOSIGNAL) != static_cast<ssize_t>(count);
    }
    std::uint8_t answer[64];
    const ssize_t got = recv(greedy, answer, sizeof answer, 0);
    shutdown(greedy, SHUT_RDWR);

    ClientPeer next;
    const int fd = connect_client();
    EXPECT_TRUE(client_handshake(next, fd, 1 << 20));
    server.join();
    EXPECT_LE(got, 0) << "the server answered a hello past the byte limit";
}

TEST_F(TlsSessionTest, RequestSentWithTheLastFlightIsTheFirstRecordRead) {
    ClientPeer peer(TLS1_3_VERSION);
    connect_session(peer, 1 << 20, "GET /index HTTP/1.1\r\n\r\n");
    EXPECT_EQ(server_receive(), "GET /index HTTP/1.1\r\n\r\n");
}

TEST_F(TlsSessionTest, RecordsArriveWholeSplitOrSeveralAtOnce) {
    ClientPeer peer;
    const int fd = connect_session(peer);
    send_all(fd, peer.record("whole"));
    EXPECT_EQ(server_receive(), "whole");

    // Cut inside the header, at its end, just behind it and before the last
    // byte. The rest goes out only once the server has taken the first piece
    // off its socket, so the record always reaches it in two receives.
    for (const int cut_from_start : {1, 4, 5, 6, -1}) {
        SCOPED_TRACE(cut_from_start);
        const Bytes record = peer.record("split record");
        const std::size_t cut = cut_from_start > 0 ? static_cast<std::size_t>(cut_from_start) : record.size() - 1;
        send_all(fd, Bytes(record.begin(), record.begin() + cut));
        ASSERT_TRUE(wait_queued(session_->socket, cut));
        std::string received;
        std::thread server([&] { received = server_receive(); });
        const bool taken = wait_queued(session_->socket, 0);
        send_all(fd, Bytes(record.begin() + cut, record.end()));
        server.join();
        EXPECT_TRUE(taken) << "the server never took the first piece alone";
        EXPECT_EQ(received, "split record");
    }

    // A whole record and the head of the next in one receive: the head is
    // kept behind the handed-out record and completed by a later receive.
    for (const std::size_t head : {3, 30}) {
        SCOPED_TRACE(head);
        Bytes together = peer.record("first of two");
        const Bytes next = peer.record("second of two");
        together.insert(together.end(), next.begin(), next.begin() + static_cast<long>(head));
        send_all(fd, together);
        ASSERT_TRUE(wait_queued(session_->socket, together.size()));
        EXPECT_EQ(server_receive(), "first of two");
        EXPECT_TRUE(wait_queued(session_->socket, 0));
        send_all(fd, Bytes(next.begin() + static_cast<long>(head), next.end()));
        EXPECT_EQ(server_receive(), "second of two");
    }

    // The second and third records are read without waiting for the network:
    // the client sends nothing more and still gets them.
    Bytes three = peer.record("one");
    for (const char* text : {"two", "three"}) {
        const Bytes more = peer.record(text);
        three.insert(three.end(), more.begin(), more.end());
    }
    send_all(fd, three);
    EXPECT_EQ(server_receive(), "one");
    EXPECT_EQ(server_receive(), "two");
    EXPECT_EQ(server_receive(), "three");

    // A record of the largest size arrives in several receives.
    const std::string big(kTlsMaxRecordData, 'u');
    send_all(fd, peer.record(big), 3000);
    EXPECT_TRUE(server_receive() == big);
}

// A record gathered byte by byte gets no new timeout with each byte: the
// limit of the request stage bounds the whole record.
TEST_F(TlsSessionTest, ARecordGatheredByteByByteEndsWithTheLimit) {
    ClientPeer peer;
    const int fd = connect_session(peer);
    ReceiveLimit limit = head_limit(150, 400);
    session_->limit = &limit;
    const Bytes record = peer.record(std::string(2000, 'r'));
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        for (std::size_t at = 0; at < record.size() && !stop; ++at) {
            if (send(fd, record.data() + at, 1, MSG_NOSIGNAL) != 1) break;
            pause_ms(20);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server_receive(), "<failed>");
    const auto waited = std::chrono::steady_clock::now() - started;
    stop = true;
    dripper.join();
    EXPECT_TRUE(session_->ended);
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::milliseconds(1100));
}

TEST_F(TlsSessionTest, CloseNotifyOrABadRecordEndsTheSessionWithMessage42) {
    struct Case {
        const char* shown;
        bool peer_closed;
    };
    for (const Case& row : {Case{"Please retry. (DecryptMessage: 90317)", true},
                            Case{"Please retry. (DecryptMessage: 80090330)", false}}) {
        SCOPED_TRACE(row.shown);
        console_open_offscreen();
        activity_board_start(ConsolePosition{3, 12});
        ClientPeer peer;
        const int fd = connect_session(peer);
        Bytes bytes = row.peer_closed ? peer.close_notify() : peer.record("tampered");
        if (!row.peer_closed) bytes.back() ^= 0x20;
        send_all(fd, bytes);
        EXPECT_EQ(server_receive(), "<failed>");
        EXPECT_TRUE(session_->ended);
        EXPECT_EQ(session_->peer_closed, row.peer_closed);
        EXPECT_NE(screen_row(12).find(row.shown), std::string::npos) << screen_row(12);
        tls_shutdown(*session_);
    }
}

TEST_F(TlsSessionTest, ChannelSendsALargePageAsSeveralRecordsAndReadsInAnyAmounts) {
    ClientPeer peer(TLS1_2_VERSION);
    const int fd = connect_session(peer);
    // A channel opened on the session as the secure service opens one.
    auto channel = std::make_unique<ClientChannel>();
    channel->socket = session_->socket;
    channel->transport = tls_transport(*session_);
    EXPECT_TRUE(channel->transport.encrypted);
    std::string page(40000, 'x');
    for (std::size_t i = 0; i < page.size(); i += 97) page[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(channel_send(*channel, page.data(), page.size()), 0);
    Bytes raw;
    EXPECT_TRUE(client_read(peer, fd, page.size(), &raw) == page);
    int records = 0;
    for (std::size_t at = 0; at + 5 <= raw.size(); at += 5 + ((std::size_t{raw[at + 3]} << 8) | raw[at + 4])) {
        ++records;
    }
    EXPECT_EQ(records, 3);

    send_all(fd, peer.record("0123456789"));
    char piece[4] = {};
    std::string read;
    for (int i = 0; i < 3; ++i) {
        const long got = channel_receive(*channel, piece, sizeof piece);
        ASSERT_GT(got, 0);
        read.append(piece, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(read, "0123456789");

    send_all(fd, peer.close_notify());
    EXPECT_EQ(channel_receive(*channel, piece, sizeof piece), 0) << "a close-notify reads as the end";
}

// A body read in large pieces: the records land in the reader's memory,
// whole ones decrypted there, the one still arriving kept for the next read,
// whatever the record sizes, the cuts on the wire and the reads in between.
TEST_F(TlsSessionTest, LargeReadsTakeWholeRecordsInOrderWhereverTheWireCutsThem) {
    ClientPeer peer;
    const int fd = connect_session(peer);
    std::string body;
    Bytes wire;
    for (std::size_t i = 0; i < 24; ++i) {
        const std::size_t size = std::array<std::size_t, 4>{kTlsMaxRecordData, 1, 700, kTlsMaxRecordData - 3}[i % 4];
        std::string text(size, '\0');
        for (std::size_t j = 0; j < size; ++j) text[j] = static_cast<char>('a' + (i * 7 + j) % 26);
        body += text;
        const Bytes record = peer.record(text);
        wire.insert(wire.end(), record.begin(), record.end());
    }
    std::thread sender([&] { send_all(fd, wire, 10007); });
    std::string read;
    std::vector<char> into(128 * 1024);
    // A small read first leaves the rest of its record, and perhaps more, with
    // the session; a read too small for a record behind those bytes goes the
    // buffered way; the others take the records straight.
    const std::array<std::size_t, 4> sizes{100, into.size(), kTlsMaxRecordSize, into.size()};
    for (int round = 0; round < 400 && read.size() < body.size(); ++round) {
        const std::size_t size = std::min(sizes[static_cast<std::size_t>(round) % sizes.size()], body.size() - read.size());
        const long got = tls_session_receive(*session_, into.data(), std::max(size, std::size_t{1}));
        ASSERT_GT(got, 0);
        read.append(into.data(), static_cast<std::size_t>(got));
    }
    sender.join();
    EXPECT_TRUE(read == body) << read.size() << " of " << body.size();
}

// Plaintext received in one piece with a close-notify or a bad record behind
// it goes out first; the end comes with the next read, message 42 with it.
TEST_F(TlsSessionTest, ALargeReadHandsOutThePlaintextBeforeTheRecordThatEnds) {
    for (const bool peer_closes : {true, false}) {
        SCOPED_TRACE(peer_closes);
        console_open_offscreen();
        activity_board_start(ConsolePosition{3, 12});
        ClientPeer peer;
        const int fd = connect_session(peer);
        Bytes wire = peer.record("first ");
        for (const Bytes& more : {peer.record("second"), peer_closes ? peer.close_notify() : peer.record("bad")}) {
            wire.insert(wire.end(), more.begin(), more.end());
        }
        if (!peer_closes) wire.back() ^= 0x20;
        send_all(fd, wire);
        ASSERT_TRUE(wait_queued(session_->socket, wire.size()));
        std::vector<char> into(64 * 1024);
        const long got = tls_session_receive(*session_, into.data(), into.size());
        ASSERT_EQ(got, 12);
        EXPECT_EQ(std::string(into.data(), 12), "first second");
        EXPECT_FALSE(session_->ended);
        EXPECT_EQ(screen_row(12).find("DecryptMessage"), std::string::npos) << screen_row(12);
        EXPECT_EQ(tls_session_receive(*session_, into.data(), into.size()), peer_closes ? 0 : -1);
        EXPECT_TRUE(session_->ended);
        const char* shown = peer_closes ? "(DecryptMessage: 90317)" : "(DecryptMessage: 80090330)";
        EXPECT_NE(screen_row(12).find(shown), std::string::npos) << screen_row(12);
        tls_shutdown(*session_);
    }
}

// A client whose upload broke off had a request pipelined behind it; the
// session ends with that request unread, and the next client must be
// answered for its own request only.
TEST_F(TlsSessionTest, UnreadPlaintextNeverReachesTheNextClient) {
    for (const bool unread_record : {false, true}) {
        SCOPED_TRACE(unread_record);
        ClientPeer first;
        const int first_fd = connect_session(first);
        const std::string upload = "POST /upload HTTP/1.1\r\n\r\nbroken body";
        const std::string pipelined = "GET /quit HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        Bytes sent = first.record(upload + pipelined);
        // A second record behind it, still undecrypted when the session ends.
        if (unread_record) {
            const Bytes more = first.record(pipelined);
            sent.insert(sent.end(), more.begin(), more.end());
        }
        send_all(first_fd, sent);
        std::string read(upload.size(), '\0');
        ASSERT_EQ(tls_session_receive(*session_, read.data(), read.size()), static_cast<long>(read.size()));
        tls_shutdown(*session_);

        ClientPeer second;
        const int second_fd = connect_session(second);
        const std::string own = "GET /credits HTTP/1.1\r\n\r\n";
        send_all(second_fd, second.record(own));
        std::string received(own.size() + 64, '\0');
        const long got = tls_session_receive(*session_, received.data(), received.size());
        ASSERT_GT(got, 0);
        received.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(received, own);
        tls_shutdown(*session_);
    }
}

TEST_F(TlsSessionTest, ShutdownSendsCloseNotifyThenEndsTheStreamFromAnyStopPath) {
    for (const bool from_stop_path : {false, true}) {
        SCOPED_TRACE(from_stop_path);
        ClientPeer peer;
        const int fd = connect_session(peer);
        if (from_stop_path) {
            shutdown_tls_session_for_stop(*session_);
        } else {
            tls_shutdown(*session_);
            EXPECT_EQ(session_->socket, kInvalidSocket);
        }
        bool closed = false;
        client_read(peer, fd, 1, nullptr, &closed);
        EXPECT_TRUE(peer.saw_close_notify());
        EXPECT_TRUE(closed);
        EXPECT_EQ(tls_send(*session_, reinterpret_cast<const std::uint8_t*>("x"), 1), -1);
    }
}

// A session ended with request bytes still unread (a request the service
// refused, an upload cut off) closes without a reset, which could destroy the
// answer and the close-notify in flight: the client reads both, then the end.
TEST_F(TlsSessionTest, ShutdownWithUnreadBytesStillDeliversTheAnswer) {
    ClientPeer peer;
    const int fd = connect_session(peer);
    const std::string answer(64 * 1024, 'a');
    ASSERT_EQ(tls_session_send(*session_, answer.data(), answer.size()), 0);
    const Bytes unread = peer.record(std::string(16 * 1024, 'u'));
    send_all(fd, unread);
    ASSERT_TRUE(wait_queued(static_cast<int>(session_->socket), unread.size()));
    tls_shutdown(*session_);
    bool closed = false;
    EXPECT_EQ(client_read(peer, fd, answer.size() + 1, nullptr, &closed), answer);
    EXPECT_TRUE(peer.saw_close_notify());
    EXPECT_TRUE(closed) << "the stream ends with a FIN, not a reset";
}

// A stop (the terminal closed) runs on its own thread while the secure
// thread is busy with an upload's records, or with sending a page: the session
// must end under that thread without anything it still uses being freed or
// reset, and the thread must see a session that is over.
// The race is narrow, so the stop comes several times in each case.
TEST_F(TlsSessionTest, AStopWhileTheSecureThreadWorksEndsTheSessionUnderIt) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const bool receiving = attempt % 2 == 0;
        SCOPED_TRACE(receiving);
        ClientPeer peer;
        const int fd = connect_session(peer);
        // The client's side runs while it can: a stream of records, or reading.
        const Bytes records = peer.record(std::string(4000, 'u'));
        std::thread client([fd, receiving, &records] {
            std::uint8_t buffer[16384];
            for (int round = 0; round < 100000; ++round) {
                const ssize_t done = receiving ? send(fd, records.data(), records.size(), MSG_NOSIGNAL)
                                               : recv(fd, buffer, sizeof buffer, 0);
                if (done <= 0) break;
            }
        });
        constexpr int kMostRounds = 100000;
        int rounds = 0;
        std::thread secure([&] {
            const std::array<std::uint8_t, 4096> page{};
            const std::uint8_t* plaintext = nullptr;
            std::size_t length = 0;
            while (rounds < kMostRounds && (receiving ? tls_receive(*session_, &plaintext, &length)
                                                      : tls_send(*session_, page.data(), page.size())) == 0) {
                ++rounds;
            }
        });
        pause_ms(50);
        shutdown_tls_session_for_stop(*session_);
        secure.join();
        shutdown(fd, SHUT_RDWR);
        client.join();
        EXPECT_GT(rounds, 0);
        EXPECT_LT(rounds, kMostRounds);
        EXPECT_EQ(tls_send(*session_, reinterpret_cast<const std::uint8_t*>("x"), 1), -1);
        tls_shutdown(*session_);
    }
}

}  // namespace
}  // namespace bw
