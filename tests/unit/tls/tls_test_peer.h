#pragma once
// What the TLS tests share: a throw-away profile directory, a server
// certificate made through the store's own steps, and a TLS client driven
// with OpenSSL over memory, standing in for a browser.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/certstore.h"
#include "platform/console.h"
#include "platform/clock.h"

namespace bw::test {

using Bytes = std::vector<std::uint8_t>;

// Points HOME at a new empty folder for the life of the object.
class TempHome {
public:
    TempHome() {
        const char* old = std::getenv("HOME");
        had_home_ = old != nullptr;
        if (had_home_) old_home_ = old;
        char pattern[] = "/tmp/bw_tls_XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
        setenv("HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        if (had_home_) {
            setenv("HOME", old_home_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_home_;
    bool had_home_ = false;
};

// One row of the offscreen console as text; a cell never written reads as a space.
inline std::string screen_row(int row) {
    std::string text;
    for (int column = 0; column < kConsoleColumns; ++column) {
        const ConsoleCell cell = console_cell(column, row);
        text.append(cell.length == 0 ? " " : std::string(cell.text.data(), cell.length));
    }
    return text;
}

inline std::uint32_t address_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

// A certificate for the address, valid from now for `days` days (negative:
// already expired), its key stored under key_name in the current profile.
inline CertContext* make_certificate(std::uint32_t address, int days, const char* key_name = "brindleway_key",
                                     const char* subject = "CN=brindleway_localhost") {
    KeyProvider* provider = nullptr;
    PersistedKey* key = nullptr;
    EncodedBlob name;
    EncodedBlob alt_name;
    CertContext* certificate = nullptr;
    EXPECT_EQ(key_provider_open(&provider), 0);
    EXPECT_EQ(key_create_persisted(provider, key_name, &key), 0);
    EXPECT_EQ(key_finalize(key), 0);
    EXPECT_EQ(cert_encode_name(subject, name), 0);
    EXPECT_EQ(cert_encode_ip_alt_name(address, alt_name), 0);
    const CertExtension extension{"2.5.29.17", true, &alt_name};
    const std::int64_t now = unix_time_now();
    const std::int64_t start = days < 0 ? now + (days - 1) * 86400LL : now;
    const CivilTime from = utc_time(start);
    const CivilTime to = utc_time(now + days * 86400LL);
    EXPECT_EQ(cert_create_self_signed(key, name, from, to, &extension, 1, &certificate), 0);
    key_free(key);
    key_provider_free(provider);
    return certificate;
}

// A TLS client over memory: what it writes collects in its output, what the
// server sends is handed to it with receive().
class ClientPeer {
public:
    // tls12_ciphers: the TLS 1.2 suites the client offers (OpenSSL's list syntax).
    explicit ClientPeer(int max_version = 0, const char* tls12_ciphers = nullptr) {
        context_ = SSL_CTX_new(TLS_client_method());
        if (max_version != 0) SSL_CTX_set_max_proto_version(context_, max_version);
        if (tls12_ciphers != nullptr) SSL_CTX_set_cipher_list(context_, tls12_ciphers);
        SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
        connection_ = SSL_new(context_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(connection_, in_, out_);
        SSL_set_connect_state(connection_);
    }
    ~ClientPeer() {
        SSL_free(connection_);
        SSL_CTX_free(context_);
    }
    ClientPeer(const ClientPeer&) = delete;
    ClientPeer& operator=(const ClientPeer&) = delete;

    // Moves the handshake on; true once the client sees it complete.
    bool handshake() {
        const int result = SSL_do_handshake(connection_);
        ERR_clear_error();
        return result == 1;
    }
    void receive(const std::uint8_t* bytes, std::size_t count) {
        if (count > 0) BIO_write(in_, bytes, static_cast<int>(count));
    }
    void receive(const Bytes& bytes) { receive(bytes.data(), bytes.size()); }
    // Everything the client has written so far.
    Bytes take_output() {
        Bytes bytes(BIO_ctrl_pending(out_));
        if (!bytes.empty()) BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
    // One record of application data (as long as text fits one record).
    Bytes record(const std::string& text) {
        EXPECT_GT(SSL_write(connection_, text.data(), static_cast<int>(text.size())), 0);
        return take_output();
    }
    Bytes close_notify() {
        SSL_shutdown(connection_);
        return take_output();
    }
    // Plaintext the client can read from what it has received; "" when none.
    std::string read_all() {
        std::string text;
        char piece[4096];
        for (int i = 0; i < 1000; ++i) {
            const int count = SSL_read(connection_, piece, sizeof piece);
            if (count <= 0) break;
            text.append(piece, static_cast<std::size_t>(count));
        }
        ERR_clear_error();
        return text;
    }
    bool saw_close_notify() const { return (SSL_get_shutdown(connection_) & SSL_RECEIVED_SHUTDOWN) != 0; }
    int version() const { return SSL_version(connection_); }
    std::string cipher() const { return SSL_get_cipher_name(connection_); }

private:
    SSL_CTX* context_ = nullptr;
    SSL* connection_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

}  // namespace bw::test
