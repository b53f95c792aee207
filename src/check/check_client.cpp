// A loopback session: the engine serves on its own thread exactly as the
// secure service feeds it (bytes in, flights and records out); Schannel's
// client talks to it through a real socket. Every wait is bounded by the
// sockets' receive timeouts.

#include "check/check_client.h"

#include <winsock2.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
#include <security.h>
#ifndef SCHANNEL_USE_BLACKLISTS
#define SCHANNEL_USE_BLACKLISTS
#endif
#include <subauth.h>
#include <schannel.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace bw::check {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Limits each single receive on either side, not the session as a whole.
constexpr unsigned kWaitMs = 10000;
constexpr std::size_t kSegment = 1460;
constexpr int kRoundsMax = 64;

std::string status_text(const char* what, unsigned long status) {
    char text[96] = {};
    std::snprintf(text, sizeof text, "%s: 0x%08lx", what, status);
    return text;
}

// Appends one receive's worth, so a record cut in two is completed behind the bytes already held.
// A close, an error and a timeout all give false.
bool receive_more(Socket socket, Bytes& into) {
    std::uint8_t piece[16384];
    const long got = net_recv(socket, piece, sizeof piece);
    if (got <= 0) return false;
    into.insert(into.end(), piece, piece + got);
    return true;
}

// A count of 0 succeeds without touching the socket; anything short of the full count is a
// failure.
bool send_bytes(Socket socket, const std::uint8_t* bytes, std::size_t count) {
    return count == 0 || net_send(socket, bytes, count) == static_cast<long>(count);
}

// Drains what the engine has queued, 4096 bytes at a time, until it reports nothing left. The
// empty answer must come within 256 rounds, so at most 255 pieces can pass; beyond that the result
// is false.
bool send_output(Socket socket, TlsContext* context) {
    std::uint8_t piece[4096];
    for (int round = 0; round < 256; ++round) {
        const std::size_t count = tls_take_output(context, piece, sizeof piece);
        if (count == 0) return true;
        if (!send_bytes(socket, piece, count)) return false;
    }
    return false;
}

// The engine's side, as the secure service drives it.
void serve(Socket listener, TlsCredentials* credentials, std::size_t body, SessionResult& result, std::string& failure) {
    // Runs on its own thread in three stages: handshake, records until the client's close-notify,
    // then the server's own close-notify. The first failure text stops the stages after it, and
    // the cleanup at the end runs in every case once a connection was accepted.
    std::uint32_t peer = 0;
    const Socket socket = net_accept(listener, &peer);
    if (socket == kInvalidSocket) {
        failure = status_text("accept", static_cast<unsigned long>(net_last_error()));
        return;
    }
    net_set_receive_timeout(socket, kWaitMs);
    TlsContext* context = nullptr;
    Bytes input;
    std::uint32_t status = kTlsContinueNeeded;
    for (int round = 0; round < kRoundsMax && status != kTlsOk; ++round) {
        if (!receive_more(socket, input)) {
            failure = "the client left during the handshake";
            break;
        }
        std::size_t consumed = 0;
        status = tls_accept_step(credentials, &context, input.data(), input.size(), &consumed);
        // Only the consumed bytes go. An incomplete message stays in front for the next round, and
        // whatever follows the handshake is kept for the record loop.
        input.erase(input.begin(), input.begin() + static_cast<long>(consumed));
        // Only the engine's very first answer sets this flag. The status is also a failure below,
        // so the caller sees both the flag and a failure text.
        if (status == kTlsUnsupportedFunction && round == 0) result.server_unsupported = true;
        if (status != kTlsOk && status != kTlsContinueNeeded && status != kTlsIncompleteMessage) {
            failure = status_text("server handshake", status);
            break;
        }
        if (!send_output(socket, context)) {
            failure = "the server's flight could not be sent";
            break;
        }
    }
    std::size_t received = 0;
    bool closed_by_client = false;
    // A handshake that used up its rounds skips this loop without a failure text; for a body above
    // 0 the byte count after the loop then reports it.
    for (int round = 0; failure.empty() && status == kTlsOk && round < 4096 && !closed_by_client; ++round) {
        // The handshake may have left the client's first records in input, so the socket is read
        // only when nothing is held. Waiting first could block on a client that has already sent
        // everything.
        if (input.empty() && !receive_more(socket, input)) {
            failure = "the client left before its close-notify";
            break;
        }
        const TlsDecryptResult record = tls_decrypt(context, input.data(), input.size());
        if (record.status == kTlsIncompleteMessage) {
            // The partial record stays in input and is tried again with more bytes behind it. A
            // failed receive sets the failure, which ends the loop at its condition.
            if (!receive_more(socket, input)) failure = "a record was cut off";
            continue;
        }
        if (record.status == kTlsContextExpired) {
            closed_by_client = true;
            break;
        }
        if (record.status != kTlsOk) {
            failure = status_text("server decrypt", record.status);
            break;
        }
        // Only the length of the plaintext is checked, not its content. Exactly one record is
        // removed, since input may already hold the start of the next.
        received += record.plaintext_length;
        input.erase(input.begin(), input.begin() + static_cast<long>(record.record_length));
        send_output(socket, context);
        if (received == body) {
            // The whole request: the answer, as large, in records of at most 16 KiB.
            Bytes answer(body, 0x42);
            Bytes wire(kTlsMaxRecordSize);
            // With 16 KiB records an answer of 40000 bytes goes out as 16384, 16384 and 7232. The
            // loop outside then goes on, because the client's close-notify is still to come.
            for (std::size_t at = 0; at < answer.size() && failure.empty(); at += kTlsMaxRecordData) {
                const std::size_t piece = std::min(kTlsMaxRecordData, answer.size() - at);
                std::size_t length = 0;
                const std::uint32_t sealed = tls_encrypt(context, answer.data() + at, piece, wire.data(), wire.size(), &length);
                if (sealed != kTlsOk) failure = status_text("server encrypt", sealed);
                else if (!send_bytes(socket, wire.data(), length)) failure = "the answer could not be sent";
            }
        }
    }
    if (failure.empty() && closed_by_client) {
        // The call only queues the alert in the context; send_output is what puts it on the wire.
        const std::uint32_t alert = tls_shutdown_token(context);
        if (alert != kTlsOk) failure = status_text("server close-notify", alert);
        else send_output(socket, context);
    }
    if (failure.empty() && received != body) failure = "the server received " + std::to_string(received) + " bytes";
    tls_context_free(context);
    net_close_after_response(socket);
}

// Owns the client's Schannel handles. The flags record which handles were really obtained, so that
// a session that failed early releases only those; the context goes before the credentials it was
// made from.
struct Client {
    CredHandle credentials{};
    CtxtHandle context{};
    bool has_credentials = false;
    bool has_context = false;
    SecPkgContext_StreamSizes sizes{};
    ~Client() {
        if (has_context) DeleteSecurityContext(&context);
        if (has_credentials) FreeCredentialsHandle(&credentials);
    }
};

// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate each token, which is why client_step passes an
// empty output buffer and must release it with FreeContextBuffer. ISC_REQ_EXTENDED_ERROR lets a
// failed step still produce an alert for the server.
constexpr unsigned long kClientFlags = ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_CONFIDENTIALITY |
                                       ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_EXTENDED_ERROR;

// One client step; its token goes out, the hello split at one segment.
SECURITY_STATUS client_step(Client& client, Socket socket, Bytes& input, bool first, SessionResult& result) {
    // Schannel turns the second, empty buffer into SECBUFFER_EXTRA when it did not use all the
    // input, and its size then tells how many bytes at the end are left.
    SecBuffer in[2] = {{static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_set{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc out_set{SECBUFFER_VERSION, 1, out};
    unsigned long attributes = 0;
    TimeStamp expiry{};
    // The first call has neither a context nor input and creates the context; later calls pass the
    // same handle in and out.
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &client.credentials, first ? nullptr : &client.context, const_cast<SEC_WCHAR*>(L"127.0.0.1"), kClientFlags,
        0, 0, first ? nullptr : &in_set, 0, &client.context, &out_set, &attributes, &expiry);
    if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) client.has_context = true;
    // The token is sent before the status is looked at, so an alert from a failed step reaches the
    // server too.
    if (out[0].pvBuffer != nullptr && out[0].cbBuffer > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(out[0].pvBuffer);
        bool sent = true;
        if (first && out[0].cbBuffer > kSegment) {
            // The hello arrives in two pieces, as a hello of today's browsers does.
            sent = send_bytes(socket, bytes, kSegment);
            // The pause, with TCP_NODELAY set on the socket, lets the first piece travel alone, so
            // that the engine meets an incomplete hello. A hello of 1700 bytes goes out as 1460
            // and then 240.
            Sleep(50);
            sent = sent && send_bytes(socket, bytes + kSegment, out[0].cbBuffer - kSegment);
            result.hello_split = true;
        } else {
            sent = send_bytes(socket, bytes, out[0].cbBuffer);
        }
        FreeContextBuffer(out[0].pvBuffer);
        if (!sent) return SEC_E_INTERNAL_ERROR;
    }
    // Must come before the erase below: the partial message has to stay in input until the rest is
    // appended.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
    if (!first) {
        // With 1500 bytes in and 300 reported as extra, the first 1200 are dropped; without an
        // extra buffer all of the input was used.
        const std::size_t extra = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
        input.erase(input.begin(), input.end() - static_cast<long>(extra));
    }
    return status;
}

bool client_handshake(Client& client, Socket socket, Bytes& input, SessionResult& result) {
    SECURITY_STATUS status = client_step(client, socket, input, true, result);
    for (int round = 0; round < kRoundsMax && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE);
         ++round) {
        // Reads only when the last step asked for more or nothing is left. Bytes left over from a
        // step go straight into the next one, as the server may have nothing more to send until it
        // is answered.
        if ((status == SEC_E_INCOMPLETE_MESSAGE || input.empty()) && !receive_more(socket, input)) {
            result.failure = "the server ended the handshake";
            return false;
        }
        status = client_step(client, socket, input, false, result);
    }
    // Also reached when the rounds ran out, with the status still asking for more.
    if (status != SEC_E_OK) {
        if (result.failure.empty()) result.failure = status_text("client handshake", static_cast<unsigned long>(status));
        return false;
    }
    SecPkgContext_ConnectionInfo info{};
    // Informational only: if the query fails, tls13 stays false and the session goes on.
    if (QueryContextAttributesW(&client.context, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK) {
        result.tls13 = (info.dwProtocol & SP_PROT_TLS1_3) != 0;
    }
    // These sizes exist only once the handshake is complete, and client_send lays out its records
    // by them.
    return QueryContextAttributesW(&client.context, SECPKG_ATTR_STREAM_SIZES, &client.sizes) == SEC_E_OK;
}

bool client_send(Client& client, Socket socket, std::size_t body, SessionResult& result) {
    Bytes data(body, 0x61);
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece = std::min<std::size_t>(client.sizes.cbMaximumMessage, data.size() - at);
        // Header, data and trailer lie in one block, because EncryptMessage works in place and the
        // record is sent with a single call.
        Bytes record(client.sizes.cbHeader + piece + client.sizes.cbTrailer);
        std::memcpy(record.data() + client.sizes.cbHeader, data.data() + at, piece);
        SecBuffer buffers[4] = {
            {client.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(piece), SECBUFFER_DATA, record.data() + client.sizes.cbHeader},
            {client.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + client.sizes.cbHeader + piece},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc set{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&client.context, 0, &set, 0);
        if (status != SEC_E_OK) {
            result.failure = status_text("client encrypt", static_cast<unsigned long>(status));
            return false;
        }
        // The length is added up from the buffers after the call, not taken from record.size():
        // cbTrailer is the largest trailer, and EncryptMessage writes back the size it really
        // used.
        if (!send_bytes(socket, record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) {
            result.failure = "the client could not send";
            return false;
        }
        at += piece;
    }
    return true;
}

// Decrypts until want bytes of plaintext came, or the server's close-notify
// (want 0). SEC_E_OK, SEC_I_CONTEXT_EXPIRED or the failure.
SECURITY_STATUS client_receive(Client& client, Socket socket, Bytes& input, std::size_t want, std::size_t& got) {
    for (int round = 0; round < 4096; ++round) {
        // With want 0 this never ends the loop, so only a status from DecryptMessage, a failed
        // receive or the round limit does. The caller sets got to its start value; this function
        // only adds to it.
        if (want > 0 && got >= want) return SEC_E_OK;
        if (input.empty() && !receive_more(socket, input)) return SEC_E_INCOMPLETE_MESSAGE;
        // The descriptors are rebuilt each round because DecryptMessage rewrites their types and
        // sizes. It decrypts inside input itself, and needs the three empty buffers to report
        // header, trailer and extra bytes.
        SecBuffer buffers[4] = {{static_cast<unsigned long>(input.size()), SECBUFFER_DATA, input.data()},
                                {0, SECBUFFER_EMPTY, nullptr}, {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc set{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&client.context, &set, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!receive_more(socket, input)) return status;
            continue;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return status;
        std::size_t extra = 0;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA) got += buffer.cbBuffer;
            if (buffer.BufferType == SECBUFFER_EXTRA) extra = buffer.cbBuffer;
        }
        // The extra bytes are the start of the next record and sit at the end of input; everything
        // before them has been dealt with.
        input.erase(input.begin(), input.end() - static_cast<long>(extra));
        // A ticket the server sends after the handshake is taken by the client's own handshake call.
        if (status == SEC_I_RENEGOTIATE) return status;
    }
    return SEC_E_INTERNAL_ERROR;
}

// Closing takes two calls in Schannel: ApplyControlToken marks the context for shutdown, and the
// next handshake step produces the close-notify, which client_step sends. After that the server's
// own close-notify must arrive for the session to count as complete.
bool client_close(Client& client, Socket socket, Bytes& input, SessionResult& result) {
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
    SecBufferDesc control_set{SECBUFFER_VERSION, 1, &control};
    SECURITY_STATUS status = ApplyControlToken(&client.context, &control_set);
    // An empty buffer stands in for input here, because client_step erases what it is given and
    // input may already hold records from the server.
    Bytes none;
    if (status == SEC_E_OK) status = client_step(client, socket, none, false, result);
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED) {
        result.failure = status_text("client close-notify", static_cast<unsigned long>(status));
        return false;
    }
    std::size_t ignored = 0;
    status = client_receive(client, socket, input, 0, ignored);
    if (status != SEC_I_CONTEXT_EXPIRED) {
        result.failure = status_text("the server's close-notify", static_cast<unsigned long>(status));
        return false;
    }
    return true;
}

}  // namespace

// The server thread starts first and the client runs on the caller's thread. body must be above 0:
// client_receive takes 0 as a wait for the server's close-notify, which the server sends only
// after the client's.
SessionResult run_loopback_session(Socket listener, std::uint16_t port, TlsCredentials* credentials,
                                   std::size_t body) {
    SessionResult result;
    std::string server_failure;
    // The thread works on locals of this function by reference, so every path has to reach the
    // join. In result it writes only server_unsupported, which this thread does not touch
    // meanwhile.
    std::thread server([&] { serve(listener, credentials, body, result, server_failure); });

    Client client;
    SCH_CREDENTIALS description{};
    description.dwVersion = SCH_CREDENTIALS_VERSION;
    // Schannel leaves the server's certificate unchecked, so the session tests the protocol and
    // not the trust in the certificate, and it picks no client certificate by itself.
    description.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry{};
    SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, const_cast<LPWSTR>(UNISP_NAME_W),
                                                       SECPKG_CRED_OUTBOUND, nullptr, &description, nullptr, nullptr,
                                                       &client.credentials, &expiry);
    client.has_credentials = status == SEC_E_OK;
    const Socket socket = net_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const BOOL nodelay = TRUE;
    setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay),
               sizeof nodelay);
    const bool connected =
        connect(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    net_set_receive_timeout(socket, kWaitMs);
    Bytes input;
    if (!client.has_credentials) {
        result.failure = status_text("client credentials", static_cast<unsigned long>(status));
    } else if (!connected) {
        result.failure = "no loopback connection";
    } else if (client_handshake(client, socket, input, result) && client_send(client, socket, body, result)) {
        std::size_t got = 0;
        status = client_receive(client, socket, input, body, got);
        if (status == SEC_I_RENEGOTIATE) status = client_receive(client, socket, input, body, got);
        if (got < body) {
            result.failure = status_text("client receive", static_cast<unsigned long>(status));
        } else {
            result.ok = client_close(client, socket, input, result);
        }
    }
    // Ends the server's waits at once when the client side gave up.
    net_shutdown(socket);
    // Only after the join may server_failure be read and result be returned.
    server.join();
    net_close(socket);
    // A failure on the server's side overrules a client that finished well. When both sides
    // failed, the server's text comes first and the client's follows after a semicolon.
    if (!server_failure.empty()) {
        result.ok = false;
        result.failure = server_failure + (result.failure.empty() ? "" : "; " + result.failure);
    }
    return result;
}

}  // namespace bw::check
