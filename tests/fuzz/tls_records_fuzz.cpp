// The secure record layer after a real handshake: an OpenSSL client over
// memory completes the handshake with the engine, then the bytes the input
// describes arrive on the session's socket and the session's receive hands
// out plaintext until it ends. Whatever the bytes, the engine decrypts or
// refuses, never reads or writes outside its buffers, and the plaintext that
// comes out is the start of what the client sent.
//
// Each input gets a fresh handshake, so a crash replays from its input alone.
// Input: a byte of settings (bit 0: TLS 1.2 only; the rest: the size of the
// reads, 0 meaning the largest), then steps of an action byte, two length
// bytes (big-endian) and that many data bytes:
//   action % 4 == 0  the data as raw bytes on the wire
//   action % 4 == 1  the data sent by the client as application data
//   action % 4 == 2  the same, with one byte of the records it makes flipped
//   action % 4 == 3  a key update (TLS 1.2: a renegotiation), or, with bit 2
//                    set, the client's close-notify

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/certstore.h"
#include "platform/clock.h"
#include "platform/tls.h"
#include "tls/tls_session.h"

using bw::fuzz::check;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kMaxSteps = 64;

// The server certificate and its key live in a private profile folder for the
// life of the process.
struct ServerSide {
    std::string home;
    bw::CertContext* certificate = nullptr;
    bw::TlsCredentials* credentials = nullptr;

    ServerSide() {
        char pattern[] = "/tmp/bw_fuzz_tls_XXXXXX";
        check(mkdtemp(pattern) != nullptr, "profile folder");
        home = pattern;
        setenv("HOME", home.c_str(), 1);
        bw::KeyProvider* provider = nullptr;
        bw::PersistedKey* key = nullptr;
        bw::EncodedBlob name;
        bw::EncodedBlob alt_name;
        check(bw::key_provider_open(&provider) == 0, "key provider");
        check(bw::key_create_persisted(provider, "brindleway_key", &key) == 0, "key");
        check(bw::key_finalize(key) == 0, "key stored");
        check(bw::cert_encode_name("CN=brindleway_localhost", name) == 0, "name");
        const std::uint8_t loopback[4] = {127, 0, 0, 1};
        std::uint32_t address = 0;
        std::memcpy(&address, loopback, 4);
        check(bw::cert_encode_ip_alt_name(address, alt_name) == 0, "alternative name");
        const bw::CertExtension extension{"2.5.29.17", true, &alt_name};
        const std::int64_t now = bw::unix_time_now();
        check(bw::cert_create_self_signed(key, name, bw::utc_time(now), bw::utc_time(now + 86400), &extension, 1,
                                          &certificate) == 0,
              "certificate");
        bw::key_free(key);
        bw::key_provider_free(provider);
        check(bw::tls_acquire_credentials(certificate, &credentials) == 0, "credentials");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

ServerSide& server_side() {
    static ServerSide side;
    return side;
}

// A TLS client over memory.
class Client {
public:
    explicit Client(bool tls12_only) {
        context_ = SSL_CTX_new(TLS_client_method());
        check(context_ != nullptr, "client context");
        if (tls12_only) SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
        SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
        connection_ = SSL_new(context_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(connection_, in_, out_);
        SSL_set_connect_state(connection_);
    }
    ~Client() {
        SSL_free(connection_);
        SSL_CTX_free(context_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool handshake() {
        const int result = SSL_do_handshake(connection_);
        ERR_clear_error();
        return result == 1;
    }
    void receive(const Bytes& bytes) {
        if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
    }
    Bytes take_output() {
        Bytes bytes(BIO_ctrl_pending(out_));
        if (!bytes.empty()) BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
    // The records carrying text; false when the client cannot send now.
    bool send(std::string_view text, Bytes& wire) {
        if (!text.empty() && SSL_write(connection_, text.data(), static_cast<int>(text.size())) <= 0) {
            ERR_clear_error();
            return false;
        }
        const Bytes records = take_output();
        wire.insert(wire.end(), records.begin(), records.end());
        return true;
    }
    void update_keys(Bytes& wire) {
        if (SSL_version(connection_) == TLS1_3_VERSION) {
            SSL_key_update(connection_, SSL_KEY_UPDATE_REQUESTED);
        } else {
            SSL_renegotiate(connection_);
        }
        SSL_do_handshake(connection_);
        ERR_clear_error();
        const Bytes records = take_output();
        wire.insert(wire.end(), records.begin(), records.end());
    }
    void close_notify(Bytes& wire) {
        SSL_shutdown(connection_);
        ERR_clear_error();
        const Bytes records = take_output();
        wire.insert(wire.end(), records.begin(), records.end());
    }

private:
    SSL_CTX* context_ = nullptr;
    SSL* connection_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

Bytes server_output(bw::TlsContext* context) {
    Bytes bytes(64 * 1024);
    bytes.resize(bw::tls_take_output(context, bytes.data(), bytes.size()));
    return bytes;
}

// The whole handshake between the client and a new server context.
bw::TlsContext* handshake(Client& client) {
    bw::TlsContext* context = nullptr;
    Bytes pending;
    std::uint32_t status = bw::kTlsIncompleteMessage;
    for (int round = 0; round < 10 && status != bw::kTlsOk; ++round) {
        client.handshake();
        const Bytes sent = client.take_output();
        pending.insert(pending.end(), sent.begin(), sent.end());
        std::size_t consumed = 0;
        status = bw::tls_accept_step(server_side().credentials, &context, pending.data(), pending.size(), &consumed);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        check(status == bw::kTlsOk || status == bw::kTlsContinueNeeded || status == bw::kTlsIncompleteMessage,
              "handshake step");
        client.receive(server_output(context));
    }
    check(status == bw::kTlsOk && pending.empty(), "handshake complete");
    check(client.handshake(), "client sees the handshake complete");
    return context;
}

std::size_t big_endian_16(std::string_view bytes) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(bytes[0])) << 8) |
           static_cast<unsigned char>(bytes[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = bw::fuzz::as_text(data, size);
    if (input.empty()) return 0;
    const auto settings = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    const std::size_t read_size = (settings >> 1) == 0 ? bw::kTlsMaxRecordData : settings >> 1;

    Client client((settings & 1) != 0);
    bw::TlsContext* context = handshake(client);

    // The wire, and the plaintext the client sent while nothing had spoiled it.
    Bytes wire;
    std::string sent_text;
    bool spoiled = false;
    for (int step = 0; step < kMaxSteps && input.size() >= 3; ++step) {
        const auto action = static_cast<unsigned char>(input[0]);
        const std::size_t length = std::min(big_endian_16(input.substr(1, 2)), input.size() - 3);
        const std::string_view step_data = input.substr(3, length);
        input.remove_prefix(3 + length);
        switch (action % 4) {
            case 0:
                wire.insert(wire.end(), step_data.begin(), step_data.end());
                spoiled = spoiled || !step_data.empty();
                break;
            case 1:
                if (client.send(step_data, wire)) {
                    if (!spoiled) sent_text.append(step_data);
                } else {
                    spoiled = true;
                }
                break;
            case 2: {
                const std::size_t start = wire.size();
                client.send(step_data, wire);
                if (wire.size() > start) {
                    wire[start + (action >> 2) * 131 % (wire.size() - start)] ^= 0x20;
                    spoiled = true;
                }
                break;
            }
            default:
                if ((action & 4) != 0) {
                    client.close_notify(wire);
                } else {
                    client.update_keys(wire);
                }
                break;
        }
    }

    int pair[2] = {-1, -1};
    check(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0, "socketpair");
    std::size_t written = 0;
    while (written < wire.size()) {
        const ssize_t n = ::send(pair[1], wire.data() + written, wire.size() - written, MSG_NOSIGNAL);
        check(n > 0, "the wire fits the socket");
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);

    const auto owned = std::make_unique<bw::TlsSession>();
    bw::TlsSession& session = *owned;
    session.socket = pair[0];
    session.context = context;
    session.credentials = server_side().credentials;

    std::string received;
    std::vector<char> piece(read_size);
    for (int reads = 0; reads < 1 << 20; ++reads) {
        const long got = bw::tls_session_receive(session, piece.data(), piece.size());
        if (got <= 0) break;
        check(static_cast<std::size_t>(got) <= piece.size(), "a read within its capacity");
        received.append(piece.data(), static_cast<std::size_t>(got));
    }
    check(session.ended, "the session ends when the bytes do");
    check(std::string_view(sent_text).starts_with(received), "the plaintext is what the client sent");
    if (!spoiled) check(received == sent_text, "all the client sent comes out");

    bw::tls_context_free(context);
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
