// The TLS engine over memory, against an OpenSSL client: the handshake fed
// in any pieces, records whole, split, two at once, and the alerts.

#include <gtest/gtest.h>

#include <string>

#include "platform/certstore.h"
#include "platform/tls.h"
#include "tls/tls_test_peer.h"

namespace bw {
namespace {

using test::Bytes;
using test::ClientPeer;

// Drives the server side of TLS through plain byte buffers, with no socket, and checks each status
// and length it reports. The certificate and credentials are made once and shared by all tests,
// while server_ and pending_ belong to one connection. A test first runs handshake(), which
// carries bytes between client and server until the server reports kTlsOk, and then passes records
// to decrypt() or tls_encrypt(). A test that opens another connection must first free server_, set
// it to null and empty pending_, or the old state would meet the new client.
class TlsEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new test::TempHome;
        certificate_ = test::make_certificate(test::address_of(127, 0, 0, 1), 365);
        ASSERT_NE(certificate_, nullptr);
        ASSERT_EQ(tls_acquire_credentials(certificate_, &credentials_), 0);
    }
    // Undone in reverse order: the credentials were acquired from the certificate, so they go
    // before it.
    static void TearDownTestSuite() {
        tls_release_credentials(credentials_);
        cert_free(certificate_);
        delete home_;
    }
    // Runs after a failed assertion too, so a test that stops halfway still gives up its
    // connection.
    void TearDown() override { tls_context_free(server_); }

    // The buffer is cut to the count that was written, so the client is never handed the unused
    // zero bytes behind it.
    Bytes server_output() {
        Bytes bytes(64 * 1024);
        bytes.resize(tls_take_output(server_, bytes.data(), bytes.size()));
        return bytes;
    }

    // Runs the handshake, handing the client's bytes to the server `piece`
    // bytes at a time. Returns the server's last status; what the server did
    // not take stays in pending_.
    std::uint32_t handshake(ClientPeer& client, std::size_t piece = 1 << 20) {
        // Starts as a status that asks for more, so that the loop is entered.
        std::uint32_t status = kTlsIncompleteMessage;
        // The limit of ten rounds turns a handshake that makes no progress into a failed test
        // instead of an endless one.
        for (int round = 0; round < 10 && status != kTlsOk; ++round) {
            client.handshake();
            const Bytes sent = client.take_output();
            std::size_t given = 0;
            while (given < sent.size() && status != kTlsOk) {
                const std::size_t count = std::min(piece, sent.size() - given);
                // A step may take fewer bytes than it is given, so each new piece goes behind what
                // is still unread. Fed byte by byte, the buffer grows until the server can use it.
                pending_.insert(pending_.end(), sent.begin() + given, sent.begin() + given + count);
                given += count;
                std::size_t consumed = 0;
                status = tls_accept_step(credentials_, &server_, pending_.data(), pending_.size(), &consumed);
                pending_.erase(pending_.begin(), pending_.begin() + consumed);
                // Any other status is a refusal, and no further bytes are offered after it.
                if (status != kTlsOk && status != kTlsContinueNeeded && status != kTlsIncompleteMessage) return status;
            }
            // Once the server is done, the bytes not yet offered are kept as well, since they
            // would belong to the data after the handshake.
            pending_.insert(pending_.end(), sent.begin() + given, sent.end());
            client.receive(server_output());
        }
        // The server's last bytes have only just reached the client. In a full TLS 1.2 handshake
        // they hold the server's Finished, without which the client is not done.
        client.handshake();
        return status;
    }

    // Decrypts in place: the plaintext replaces the start of the buffer, so a caller that needs
    // the record again must pass a copy.
    TlsDecryptResult decrypt(Bytes& bytes) { return tls_decrypt(server_, bytes.data(), bytes.size()); }
    static std::string text(const Bytes& bytes, std::size_t length) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), length);
    }

    static test::TempHome* home_;
    static CertContext* certificate_;
    static TlsCredentials* credentials_;
    // Null means no connection yet; the first tls_accept_step gets its address and sets it.
    TlsContext* server_ = nullptr;
    Bytes pending_;
};

test::TempHome* TlsEngine::home_ = nullptr;
CertContext* TlsEngine::certificate_ = nullptr;
TlsCredentials* TlsEngine::credentials_ = nullptr;

TEST_F(TlsEngine, CompletesTheHandshakeWithTls12AndTls13FedWholeOrByteByByte) {
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        // 1 << 20 is more than the client sends in one flight, so it goes over whole; 1 sends it
        // byte by byte.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " piece " << piece);
            tls_context_free(server_);
            server_ = nullptr;
            pending_.clear();
            ClientPeer client(version);
            ASSERT_EQ(handshake(client, piece), kTlsOk);
            EXPECT_EQ(client.version(), version);
            EXPECT_TRUE(pending_.empty());
            Bytes record = client.record("GET / HTTP/1.1\r\n\r\n");
            const TlsDecryptResult result = decrypt(record);
            ASSERT_EQ(result.status, kTlsOk);
            EXPECT_EQ(text(record, result.plaintext_length), "GET / HTTP/1.1\r\n\r\n");
        }
    }
}

// TLS 1.2 without forward secrecy or with CBC (padding-oracle timing) is refused.
TEST_F(TlsEngine, AgreesTls12OnlyOnEcdheWithAeadCiphers) {
    struct Row {
        const char* offered;
        bool agreed;
    };
    // The refused rows each miss a part: AES128-GCM has no ephemeral key exchange, the third row
    // has ECDHE but CBC, and the fourth has DHE instead of ECDHE. Rows with ECDHE offer both ECDSA
    // and RSA names, so that the kind of key in the certificate does not decide the result.
    const Row rows[] = {
        {"AES128-GCM-SHA256:AES256-SHA256", false},
        // RSA key exchange and CBC: the oldest suite clients still offer.
        {"AES128-SHA", false},
        {"ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384", false},
        {"DHE-RSA-AES128-GCM-SHA256", false},
        {"ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offered);
        tls_context_free(server_);
        server_ = nullptr;
        pending_.clear();
        ClientPeer client(TLS1_2_VERSION, row.offered);
        EXPECT_EQ(handshake(client) == kTlsOk, row.agreed);
        if (row.agreed) {
            EXPECT_NE(client.cipher().find("ECDHE"), std::string::npos);
        }
    }
}

// With TLS 1.3 a client may send its request right behind its Finished.
TEST_F(TlsEngine, KeepsApplicationDataThatCameWithTheLastFlight) {
    // Stepped by hand, because handshake() would deliver the Finished without a request behind it.
    ClientPeer client(TLS1_3_VERSION);
    client.handshake();
    pending_ = client.take_output();
    std::size_t consumed = 0;
    ASSERT_EQ(tls_accept_step(credentials_, &server_, pending_.data(), pending_.size(), &consumed),
              kTlsContinueNeeded);
    pending_.erase(pending_.begin(), pending_.begin() + consumed);
    client.receive(server_output());
    ASSERT_TRUE(client.handshake());
    Bytes flight = client.take_output();
    const Bytes request = client.record("early request");
    flight.insert(flight.end(), request.begin(), request.end());

    ASSERT_EQ(tls_accept_step(credentials_, &server_, flight.data(), flight.size(), &consumed), kTlsOk);
    // The server must stop reading right after the Finished. What it leaves is exactly the
    // request's record, which the caller has to pass to tls_decrypt itself.
    ASSERT_EQ(flight.size() - consumed, request.size());
    Bytes rest(flight.begin() + consumed, flight.end());
    const TlsDecryptResult result = decrypt(rest);
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(text(rest, result.plaintext_length), "early request");
}

TEST_F(TlsEngine, RefusesBytesThatAreNotTls) {
    const std::string plain = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::size_t consumed = 0;
    EXPECT_EQ(tls_accept_step(credentials_, &server_, reinterpret_cast<const std::uint8_t*>(plain.data()),
                              plain.size(), &consumed),
              kTlsIllegalMessage);
    // The refusal puts no alert in the output, so a client speaking plain HTTP would get no TLS
    // bytes back.
    EXPECT_EQ(server_output().size(), 0u);
}

TEST_F(TlsEngine, DecryptsARecordOnlyWhenWholeAndTellsWhatIsMissing) {
    ClientPeer client;
    ASSERT_EQ(handshake(client), kTlsOk);
    const Bytes record = client.record("one record of text");
    for (std::size_t cut = 0; cut < record.size(); ++cut) {
        Bytes part(record.begin(), record.begin() + cut);
        const TlsDecryptResult result = decrypt(part);
        ASSERT_EQ(result.status, kTlsIncompleteMessage) << cut;
        // The length stands in the header, so until that is whole only the rest of the header can
        // be asked for: with 2 bytes of a 5-byte header, 3 are missing. From there on it is the
        // rest of the record.
        const std::size_t expected = cut < kTlsRecordHeaderSize ? kTlsRecordHeaderSize - cut : record.size() - cut;
        EXPECT_EQ(result.missing, expected) << cut;
    }
    // Records are decrypted in sequence, so this success also shows that the partial attempts did
    // not move the connection on.
    Bytes whole = record;
    const TlsDecryptResult result = decrypt(whole);
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(result.record_length, record.size());
    EXPECT_EQ(text(whole, result.plaintext_length), "one record of text");
}

TEST_F(TlsEngine, TwoRecordsInOneBufferComeOutOneAtATime) {
    ClientPeer client;
    ASSERT_EQ(handshake(client), kTlsOk);
    Bytes both = client.record("first");
    const std::size_t first_size = both.size();
    const Bytes second = client.record("second");
    both.insert(both.end(), second.begin(), second.end());

    TlsDecryptResult result = decrypt(both);
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(text(both, result.plaintext_length), "first");
    EXPECT_EQ(result.record_length, first_size);
    // record_length, not plaintext_length, tells where the next record starts, as it includes the
    // header and the authentication tag.
    Bytes rest(both.begin() + result.record_length, both.end());
    result = decrypt(rest);
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(text(rest, result.plaintext_length), "second");
    EXPECT_EQ(result.record_length, rest.size());

    // Or each plaintext behind the one before, in front of its own record,
    // as a large read of a secure session puts them.
    Bytes more = client.record("third");
    const std::size_t third_size = more.size();
    const Bytes fourth = client.record(std::string(3000, 'f'));
    more.insert(more.end(), fourth.begin(), fourth.end());
    result = tls_decrypt(server_, more.data(), more.size(), more.data());
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(result.record_length, third_size);
    // "third" is 5 bytes long, so the next plaintext goes to offset 5 while its record starts at
    // third_size. The 3000 bytes are longer than that gap, so the output runs over the record
    // being read.
    result = tls_decrypt(server_, more.data() + third_size, more.size() - third_size, more.data() + 5);
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(result.record_length, fourth.size());
    EXPECT_EQ(text(more, 5 + result.plaintext_length), "third" + std::string(3000, 'f'));
}

TEST_F(TlsEngine, ReportsCloseNotifyTamperingAndOversizedRecords) {
    ClientPeer client;
    ASSERT_EQ(handshake(client), kTlsOk);
    Bytes tampered = client.record("secret");
    // The last byte belongs to the authentication tag, so one changed bit there must fail the
    // whole record.
    tampered.back() ^= 0x01;
    EXPECT_EQ(decrypt(tampered).status, kTlsDecryptFailure);

    // The failed record ends the first connection's use; close_notify is tried on a new one.
    ClientPeer second;
    tls_context_free(server_);
    server_ = nullptr;
    pending_.clear();
    ASSERT_EQ(handshake(second), kTlsOk);
    Bytes alert = second.close_notify();
    EXPECT_EQ(decrypt(alert).status, kTlsContextExpired);
    EXPECT_EQ(static_cast<std::uint32_t>(kTlsContextExpired), 0x90317u);

    // 0x4801 is 18433, one more than the 16384 + 2048 that TLS 1.2 allows. Only the header is
    // given, so the length must be refused at once and not answered with a wait for more bytes.
    Bytes oversized = {23, 3, 3, 0x48, 0x01};  // 18433 bytes of data announced
    EXPECT_EQ(decrypt(oversized).status, kTlsIllegalMessage);
}

TEST_F(TlsEngine, EncryptsOneFullRecordAndEndsWithCloseNotify) {
    ClientPeer client;
    ASSERT_EQ(handshake(client), kTlsOk);
    // Read now, so that the later read_all returns the page alone.
    client.read_all();  // the session tickets
    const std::string page(kTlsMaxRecordData, 'p');
    Bytes out(kTlsMaxRecordSize);
    std::size_t length = 0;
    ASSERT_EQ(tls_encrypt(server_, reinterpret_cast<const std::uint8_t*>(page.data()), page.size(), out.data(),
                          out.size(), &length),
              kTlsOk);
    ASSERT_GT(length, page.size());
    // Bytes 3 and 4 hold the first record's length, high byte first. Header and body together make
    // up all the output, so no second record follows.
    EXPECT_EQ(kTlsRecordHeaderSize + ((std::size_t{out[3]} << 8) | out[4]), length) << "exactly one record";
    client.receive(out.data(), length);
    EXPECT_EQ(client.read_all(), page);

    EXPECT_EQ(tls_encrypt(server_, out.data(), kTlsMaxRecordData + 1, out.data(), out.size(), &length),
              kTlsBufferTooSmall);

    // The close_notify is queued as output rather than returned, so it has to be fetched with
    // server_output, and the client sees it only when it reads.
    ASSERT_EQ(tls_shutdown_token(server_), kTlsOk);
    client.receive(server_output());
    client.read_all();
    EXPECT_TRUE(client.saw_close_notify());
}

}  // namespace
}  // namespace bw
