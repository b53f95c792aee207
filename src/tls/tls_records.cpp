// Application data on a secure connection: records gathered whole in the
// session's receive buffer, or in the reader's own memory for a large read,
// and decrypted in place; one record per send.
// The same session also serves the HTTP layer as a byte channel.

#include <algorithm>
#include <cstring>

#include "console/activity_board.h"
#include "tls/tls_session.h"

namespace bw {
namespace {

void show_record_failure(MessageId id, std::uint32_t status) {
    show_activity_message(id, static_cast<long long>(status));
}

int end_session(TlsSession& session) {
    session.ended = true;
    return -1;
}

// Message 42 with the record's status, and the session ends.
int fail_record(TlsSession& session, std::uint32_t status) {
    session.peer_closed = status == kTlsContextExpired;
    show_record_failure(kMsgDecryptFailed, status);
    return end_session(session);
}

long receive_bytes(TlsSession& session, std::uint8_t* into, std::size_t room) {
    return session.limit != nullptr ? receive_within(session.socket, into, room, *session.limit)
                                    : net_recv(session.socket, into, room);
}

// Whether a read of capacity bytes takes the records straight into the
// caller's memory: the bytes of a record still being gathered and one whole
// record behind them must fit there.
bool reads_direct(const TlsSession& session, std::size_t capacity) {
    const ReceiveState& input = session.receive;
    return input.plain_begin == input.plain_end && input.held_failure == kTlsOk &&
           capacity >= input.end - input.begin + kTlsMaxRecordSize;
}

// Receives records into the caller's memory and decrypts each in place of
// the bytes received, the plaintext of one behind that of the one before (it
// is shorter than its record, so it never reaches the next record's bytes).
// This spares the copy out of the session's buffer and receives as much as
// the caller has room for at once. The bytes of the record still being
// gathered wait in the session's buffer for the next receive. Returns the
// plaintext's count, or -1 when the session is over (the peer_closed flag
// says whether the peer closed it).
long receive_records_into(TlsSession& session, std::uint8_t* into, std::size_t capacity) {
    ReceiveState& input = session.receive;
    std::size_t have = input.end - input.begin;
    std::memcpy(into, input.buffer.data() + input.begin, have);
    input.begin = input.end = input.plain_begin = input.plain_end = 0;
    std::size_t at = 0;     // where the next record's bytes begin
    std::size_t plain = 0;  // the plaintext so far: into[0, plain)
    for (;;) {
        while (at < have) {
            TlsDecryptResult result{};
            {
                const std::lock_guard<std::mutex> lock(session.engine_mutex);
                if (session.ended) {
                    return -1;
                }
                result = tls_decrypt(session.context, into + at, have - at, into + plain);
            }
            if (result.status == kTlsIncompleteMessage) {
                break;
            }
            if (result.status != kTlsOk) {
                if (plain == 0) {
                    return fail_record(session, result.status);
                }
                // The plaintext before it goes out first, as it would record by record.
                input.held_failure = result.status;
                return static_cast<long>(plain);
            }
            at += result.record_length;
            plain += result.plaintext_length;
            if (!tls_send_pending(session)) {
                return end_session(session);
            }
        }
        if (plain > 0) {
            std::memcpy(input.buffer.data(), into + at, have - at);
            input.end = have - at;
            return static_cast<long>(plain);
        }
        // Nothing whole yet: the gathered bytes move to the front (records
        // without application data may have come before them), more behind.
        std::memmove(into, into + at, have - at);
        have -= at;
        at = 0;
        const long got = receive_bytes(session, into + have, capacity - have);
        if (got <= 0) {
            session.peer_closed = got == 0;
            return end_session(session);
        }
        have += static_cast<std::size_t>(got);
    }
}

long receive_through_session(void* context, Socket, char* into, std::size_t capacity, ReceiveLimit& limit) {
    TlsSession& session = *static_cast<TlsSession*>(context);
    session.limit = &limit;
    return tls_session_receive(session, into, capacity);
}

int send_through_session(void* context, Socket, const char* bytes, std::size_t count) {
    return tls_session_send(*static_cast<TlsSession*>(context), bytes, count);
}

}  // namespace

bool tls_send_pending(TlsSession& session) {
    for (int piece = 0; piece < 64; ++piece) {
        std::size_t count = 0;
        {
            const std::lock_guard<std::mutex> lock(session.engine_mutex);
            count = tls_take_output(session.context, session.send_buffer.data(), session.send_buffer.size());
        }
        if (count == 0) {
            return true;
        }
        if (net_send(session.socket, session.send_buffer.data(), count) != static_cast<long>(count)) {
            return false;
        }
    }
    return false;
}

int tls_receive(TlsSession& session, const std::uint8_t** plaintext, std::size_t* length) {
    *plaintext = nullptr;
    *length = 0;
    if (session.context == nullptr || session.ended) {
        return -1;
    }
    ReceiveState& input = session.receive;
    if (input.held_failure != kTlsOk) {
        const std::uint32_t status = input.held_failure;
        input.held_failure = kTlsOk;
        return fail_record(session, status);
    }
    for (;;) {
        if (input.end > input.begin) {
            const std::size_t at = input.begin;
            TlsDecryptResult result{};
            {
                const std::lock_guard<std::mutex> lock(session.engine_mutex);
                if (session.ended) {
                    return -1;
                }
                result = tls_decrypt(session.context, input.buffer.data() + at, input.end - at);
            }
            if (result.status == kTlsOk) {
                input.begin += result.record_length;
                if (!tls_send_pending(session)) {
                    return end_session(session);
                }
                if (result.plaintext_length > 0) {
                    *plaintext = input.buffer.data() + at;
                    *length = result.plaintext_length;
                    return 0;
                }
                continue;  // a record that carried no application data
            }
            if (result.status != kTlsIncompleteMessage) {
                return fail_record(session, result.status);
            }
        }
        // Only here, with every earlier plaintext handed out, may the bytes move.
        const std::size_t left = input.end - input.begin;
        std::memmove(input.buffer.data(), input.buffer.data() + input.begin, left);
        input.begin = 0;
        input.end = left;
        if (input.end == input.buffer.size()) {
            return end_session(session);
        }
        std::uint8_t* into = input.buffer.data() + input.end;
        const std::size_t room = input.buffer.size() - input.end;
        const long got = receive_bytes(session, into, room);
        if (got <= 0) {
            session.peer_closed = got == 0;
            return end_session(session);
        }
        input.end += static_cast<std::size_t>(got);
    }
}

int tls_send(TlsSession& session, const std::uint8_t* data, std::size_t length) {
    std::size_t record_length = 0;
    std::uint32_t status = kTlsOk;
    {
        const std::lock_guard<std::mutex> lock(session.engine_mutex);
        if (session.context == nullptr || session.ended) {
            return -1;
        }
        status = tls_encrypt(session.context, data, length, session.send_buffer.data(), session.send_buffer.size(),
                             &record_length);
    }
    if (status != kTlsOk) {
        show_record_failure(kMsgEncryptFailed, status);
        return end_session(session);
    }
    if (net_send(session.socket, session.send_buffer.data(), record_length) != static_cast<long>(record_length) ||
        !tls_send_pending(session)) {
        return end_session(session);
    }
    return 0;
}

long tls_session_receive(TlsSession& session, char* into, std::size_t capacity) {
    ReceiveState& input = session.receive;
    if (session.context != nullptr && !session.ended && reads_direct(session, capacity)) {
        const long got = receive_records_into(session, reinterpret_cast<std::uint8_t*>(into), capacity);
        return got >= 0 ? got : session.peer_closed ? 0 : -1;
    }
    if (input.plain_begin == input.plain_end) {
        const std::uint8_t* plaintext = nullptr;
        std::size_t length = 0;
        if (tls_receive(session, &plaintext, &length) != 0) {
            return session.peer_closed ? 0 : -1;
        }
        input.plain_begin = static_cast<std::size_t>(plaintext - input.buffer.data());
        input.plain_end = input.plain_begin + length;
    }
    const std::size_t count = std::min(capacity, input.plain_end - input.plain_begin);
    std::memcpy(into, input.buffer.data() + input.plain_begin, count);
    input.plain_begin += count;
    return static_cast<long>(count);
}

int tls_session_send(TlsSession& session, const char* bytes, std::size_t count) {
    const auto* next = reinterpret_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const std::size_t piece = std::min(count, kTlsMaxRecordData);
        if (tls_send(session, next, piece) != 0) {
            return -1;
        }
        next += piece;
        count -= piece;
    }
    return 0;
}

Transport tls_transport(TlsSession& session) {
    Transport transport;
    transport.context = &session;
    transport.receive = receive_through_session;
    transport.send = send_through_session;
    transport.encrypted = true;
    return transport;
}

}  // namespace bw
