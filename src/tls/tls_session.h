#pragma once
// One client connection of the secure service: the handshake that starts it,
// the records that carry its data and the alert that ends it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/net.h"
#include "platform/tls.h"
#include "transport/receive_limit.h"
#include "transport/transport.h"

namespace bw {

// Bytes received but not yet decrypted, in front of which the plaintext of
// the last record is left in place. Twice the largest record, so a whole
// record always fits behind a partial one.
struct ReceiveState {
    std::array<std::uint8_t, 2 * kTlsMaxRecordSize> buffer{};
    std::size_t begin = 0;  // undecrypted bytes are buffer[begin, end)
    std::size_t end = 0;
    std::size_t plain_begin = 0;  // plaintext not yet handed out: buffer[plain_begin, plain_end)
    std::size_t plain_end = 0;
    // A record that failed behind records whose plaintext went out with the
    // same receive: the next receive reports it. kTlsOk: none.
    std::uint32_t held_failure = kTlsOk;
};

struct TlsSession {
    Socket socket = kInvalidSocket;
    TlsContext* context = nullptr;
    TlsCredentials* credentials = nullptr;
    std::array<char, 16> client_address{};
    // A record failed, or a stop shut the session from another thread: the
    // session is to be shut down.
    std::atomic<bool> ended{false};
    bool peer_closed = false;        // the client closed the connection or sent its close-notify
    // The limit of the request stage the session's channel is in: a record
    // gathered byte by byte counts against it. None: the socket's own timeout.
    ReceiveLimit* limit = nullptr;
    ReceiveState receive;
    std::array<std::uint8_t, kTlsMaxRecordSize> send_buffer{};
    // A stop may send the close-notify from another thread while the
    // session's own thread is inside a receive or a send on it: every call
    // into the session's engine, and the release of its context, holds this.
    std::mutex engine_mutex;
};

// Most time and bytes one handshake may take, whatever its flights; its first
// byte is due within the first-byte limit of every connection.
inline constexpr std::uint64_t kHandshakeTimeLimitMs = 10000;
inline constexpr std::size_t kHandshakeByteLimit = 256 * 1024;
// How long a session waits for the first byte of its next request.
inline constexpr unsigned kSecureReceiveTimeoutMs = 2000;

// Runs the server side of the handshake on a connection just accepted from
// peer (network byte order) and fills the session for it (socket, context,
// credentials, client address, and any application data that came with the
// client's last flight). False when the client failed, stalled or sent too
// much: the session then holds no context, and the caller closes the socket
// without a word.
bool tls_start_session(TlsSession& session, Socket socket, std::uint32_t peer, TlsCredentials* credentials);

// The plaintext of the next record: a whole record already received is
// decrypted without waiting for the network. Returns 0 with a view of the
// plaintext (valid until the next call; never empty), or -1 when the session
// is over: the peer closed, the receive timed out, or a record could not be
// decrypted (message 42 with the status, close-notify included).
int tls_receive(TlsSession& session, const std::uint8_t** plaintext, std::size_t* length);

// Sends data (at most kTlsMaxRecordData bytes) as one record. 0, or -1 when
// encryption (message 43) or the send failed; the session is then ended.
int tls_send(TlsSession& session, const std::uint8_t* data, std::size_t length);

// Sends whatever the engine has waiting for the client (handshake flights,
// replies to post-handshake messages, the close-notify). False when the send fails.
bool tls_send_pending(TlsSession& session);

// The session as a byte stream: up to capacity bytes of plaintext, the rest
// of a record kept for the next call. The count, 0 once the peer closed, or
// -1 when the session is over. A large read (a body's) takes the records'
// bytes straight into the caller's memory and leaves their plaintext there,
// as many whole records as one receive brings.
long tls_session_receive(TlsSession& session, char* into, std::size_t capacity);
// Sends all bytes, as several records when they do not fit one. 0, or -1.
int tls_session_send(TlsSession& session, const char* bytes, std::size_t count);

// The transport of a channel on the secure service: its receives and sends
// go through the session, and a record's receives obey the channel's limit.
Transport tls_transport(TlsSession& session);

// Sends the close-notify alert, releases the context and closes the socket,
// whatever state the session is in. Leftover bytes are dropped.
void tls_shutdown(TlsSession& session);

// For the stop paths, on their own thread while the session's thread may be
// inside a receive or a send on it: sends the close-notify and shuts the
// connection, which wakes that thread, without releasing what it still uses
// (the process ends right after).
void shutdown_tls_session_for_stop(TlsSession& session);

}  // namespace bw
