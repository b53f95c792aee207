// Application data on a secure connection: records gathered whole in the
// session's receive buffer and decrypted in place, and one record per send.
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
                session.peer_closed = result.status == kTlsContextExpired;
                show_record_failure(kMsgDecryptFailed, result.status);
                return end_session(session);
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
        const long got = session.limit != nullptr ? receive_within(session.socket, into, room, *session.limit)
                                                  : net_recv(session.socket, into, room);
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
