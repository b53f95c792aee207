// The Schannel engine's handling of buffers, driven through its seam (the
// SspiCalls table) by a replay of Schannel's server side. The replay stands
// in for AcceptSecurityContext, DecryptMessage, EncryptMessage,
// QueryContextAttributesW, ApplyControlToken, FreeContextBuffer and
// DeleteSecurityContext, none of which Wine runs for a server. It answers
// with the statuses Schannel gives and fills the buffers the way Schannel
// does: whole TLS records taken from a token, SECBUFFER_MISSING with the
// count still needed, SECBUFFER_EXTRA behind what it took, flights in
// buffers it allocates, records decrypted in place as stream header, data
// and stream trailer. Its records are framed as TLS records (type, version,
// length); their protection is a stand-in the replay can undo.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "platform/win32/tls_engine.h"

namespace bw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Content types of TLS records, the first byte on the wire. The replay decides by them what a
// record is, as nothing else in its framing tells.
constexpr std::uint8_t kChangeCipherSpec = 20;
constexpr std::uint8_t kAlertRecord = 21;
constexpr std::uint8_t kHandshakeRecord = 22;
constexpr std::uint8_t kApplicationData = 23;
// Fills the trailer of a protected record. decrypt() answers SEC_E_DECRYPT_FAILURE on any other
// byte there, which is how damage is noticed.
constexpr std::uint8_t kTagByte = 0xEE;
// XORed over the plaintext. Applying it twice restores the byte: 0x41 becomes 0x1B, and 0x1B
// becomes 0x41 again.
constexpr std::uint8_t kMask = 0x5A;
// Bytes between the record header and the data. The first of them carries the length of the
// trailer, so decrypt() can find the end of the data without any session state.
constexpr std::size_t kNonce = 8;

// Builds a record whose body counts up from fill, wrapping at 256, so a shifted or lost byte shows
// in a comparison. The length goes in high byte first: a body of 1795 bytes is written as 7, 3. It
// has to fit in 16 bits.
Bytes record(std::uint8_t type, std::size_t body, std::uint8_t fill, std::uint16_t version = 0x0303) {
    Bytes bytes = {type, static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version),
                   static_cast<std::uint8_t>(body >> 8), static_cast<std::uint8_t>(body)};
    for (std::size_t i = 0; i < body; ++i) bytes.push_back(static_cast<std::uint8_t>(fill + i));
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Reads bytes 3 and 4, so the caller must hold at least a whole record header. With 7, 3 there the
// result is 5 + 1795 = 1800.
std::size_t record_size(const std::uint8_t* bytes) {
    return kTlsRecordHeaderSize + ((static_cast<std::size_t>(bytes[3]) << 8) | bytes[4]);
}

// One client flight, record by record, and Schannel's answer once its last
// record is in: the status and the server's flight (one token).
struct Flight {
    // accept() takes one of these per call and compares it byte for byte with what the engine
    // passes.
    std::vector<Bytes> records;
    // Given with the last record of the flight; the records before it are answered with
    // SEC_I_CONTINUE_NEEDED.
    SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
    Bytes reply;
};

// The state of one replayed session, together with the switches a test sets and the counters it
// reads. flight and record_in_flight form the cursor into the script; flight equal to
// flights.size() means the handshake is over.
struct Replay {
    std::vector<Flight> flights;
    std::size_t flight = 0;
    std::size_t record_in_flight = 0;
    CredHandle credentials{0xC4, 0xED};
    CtxtHandle context{0x5C, 0xA1};
    bool made_context = false;
    bool shutting_down = false;
    SECURITY_STATUS shutdown_status = SEC_E_OK;
    // TLS 1.2 with AES-GCM: 5 header bytes and an 8-byte explicit nonce in
    // front of the data, a 16-byte tag behind it.
    SecPkgContext_StreamSizes sizes{13, 16, 16384, 4, 16};
    // The trailer bytes encrypt() really writes. Must not exceed sizes.cbTrailer, which is the
    // room the engine leaves for them.
    unsigned long trailer_used = 16;
    // When false, decrypt() leaves out SECBUFFER_MISSING, and the engine has to work out the
    // missing count from the record header itself.
    bool report_missing = true;
    // TLS 1.3: every record after the handshake is protected application
    // data whose last plaintext byte is the real content type; a handshake
    // message among them (a key update) goes back to the handshake call.
    bool tls13 = false;
    Bytes key_update_reply = record(kApplicationData, 22, 0xD1);
    int post_handshake_calls = 0;
    SECURITY_STATUS query_status = SEC_E_OK;
    SECURITY_STATUS encrypt_status = SEC_E_OK;
    Bytes close_notify = record(kAlertRecord, 26, 0xC1);
    // Buffers allocated and not yet freed: allocate() counts up, free_buffer() counts down, and it
    // must be zero at the end of a test.
    int outstanding = 0;
    int accept_calls = 0;
    int query_calls = 0;
    int apply_calls = 0;
    int delete_calls = 0;
    // Filled by check() and compared with an empty list in TearDown, so a wrong argument is
    // reported even if the call went on to answer normally.
    std::vector<std::string> problems;
};

Replay* replay = nullptr;

void check(bool ok, const char* what) {
    if (!ok) replay->problems.emplace_back(what);
}

// Compares the two halves by value, because the engine passes a pointer to its own copy of the
// handle.
bool is_context(const CtxtHandle* handle) {
    return handle != nullptr && handle->dwLower == replay->context.dwLower &&
           handle->dwUpper == replay->context.dwUpper;
}

void* allocate(const Bytes& bytes) {
    auto* copy = new std::uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    ++replay->outstanding;
    return copy;
}

SECURITY_STATUS SEC_ENTRY free_buffer(void* buffer) {
    delete[] static_cast<std::uint8_t*>(buffer);
    --replay->outstanding;
    return SEC_E_OK;
}

// Turns an output buffer into one the package allocated. From here on the engine owns it and must
// hand it to FreeContextBuffer, or outstanding stays above zero.
void give(SecBuffer& out, unsigned long type, const Bytes& bytes) {
    out.BufferType = type;
    out.cbBuffer = static_cast<unsigned long>(bytes.size());
    out.pvBuffer = allocate(bytes);
}

// The inner content type of a protected TLS 1.3 record of the replay's.
std::uint8_t inner_type(const std::uint8_t* bytes) {
    // The type sits right in front of the tag. For a payload of 5 bytes the record has 5 + 8 + 5 +
    // 1 + 16 = 35 bytes, so the type is at 35 - 1 - 16 = 18. The whole record must be present.
    const std::size_t total = record_size(bytes);
    return static_cast<std::uint8_t>(bytes[total - 1 - bytes[kTlsRecordHeaderSize]] ^ kMask);
}

// A key update handed back after DecryptMessage said SEC_I_RENEGOTIATE: one
// protected record, maybe more records behind it, which are left.
SECURITY_STATUS take_post_handshake(PCtxtHandle existing, PSecBufferDesc input, PSecBufferDesc output) {
    Replay& r = *replay;
    ++r.post_handshake_calls;
    check(is_context(existing), "post-handshake message on the session's context");
    check(input != nullptr && input->cBuffers == 2 && input->pBuffers[0].BufferType == SECBUFFER_TOKEN &&
              input->pBuffers[1].BufferType == SECBUFFER_EMPTY,
          "post-handshake input set");
    const auto* bytes = static_cast<const std::uint8_t*>(input->pBuffers[0].pvBuffer);
    const std::size_t length = input->pBuffers[0].cbBuffer;
    // The order of these tests matters: record_size() needs the five header bytes and inner_type()
    // needs the whole record, so each length is checked before the read that depends on it.
    if (length < kTlsRecordHeaderSize || bytes[0] != kApplicationData || length < record_size(bytes) ||
        inner_type(bytes) != kHandshakeRecord) {
        check(false, "a whole protected handshake record handed back");
        return SEC_E_INVALID_TOKEN;
    }
    give(output->pBuffers[0], SECBUFFER_TOKEN, r.key_update_reply);
    // Takes one record and reports the count behind it, so the engine can tell how long the handed
    // back message was and where the next record begins.
    if (length > record_size(bytes)) {
        input->pBuffers[1].BufferType = SECBUFFER_EXTRA;
        input->pBuffers[1].cbBuffer = static_cast<unsigned long>(length - record_size(bytes));
    }
    return SEC_E_OK;
}

// Plays three parts, chosen in this order: a message after a finished TLS 1.3 handshake, the close
// of the session once apply() has run, and otherwise the next record of the scripted handshake.
// The argument checks in front apply to all three.
SECURITY_STATUS SEC_ENTRY accept(PCredHandle credentials, PCtxtHandle existing, PSecBufferDesc input,
                                 unsigned long flags, unsigned long representation, PCtxtHandle made,
                                 PSecBufferDesc output, unsigned long* attributes, PTimeStamp expiry) {
    Replay& r = *replay;
    ++r.accept_calls;
    check(flags == 0x18114, "request flags");
    check(representation == 0, "data representation");
    check(credentials != nullptr && credentials->dwLower == r.credentials.dwLower &&
              credentials->dwUpper == r.credentials.dwUpper,
          "credentials");
    check(attributes != nullptr && expiry != nullptr && made != nullptr, "outputs");
    check(output != nullptr && output->cBuffers >= 1, "output set");
    // The engine asks the package to allocate its output, so a buffer it supplied itself would be
    // a mistake in the request.
    for (unsigned long i = 0; output != nullptr && i < output->cBuffers; ++i) {
        check(output->pBuffers[i].pvBuffer == nullptr, "output buffers left to the package");
    }
    // Without the test for shutting_down, the call that makes the close notify of a TLS 1.3
    // session would be taken for a key update, as all flights are done by then too.
    if (r.tls13 && r.flight == r.flights.size() && !r.shutting_down) {
        return take_post_handshake(existing, input, output);
    }
    if (r.shutting_down) {
        check(is_context(existing) && is_context(made), "shutdown on the session's context");
        check(input != nullptr && input->cBuffers == 2 && input->pBuffers[0].BufferType == SECBUFFER_TOKEN &&
                  input->pBuffers[0].cbBuffer == 0 && input->pBuffers[1].BufferType == SECBUFFER_EMPTY,
              "an empty token and an empty buffer");
        // An empty close_notify plays a package that answers without giving a token.
        if (!r.close_notify.empty()) give(output->pBuffers[0], SECBUFFER_TOKEN, r.close_notify);
        return r.shutdown_status;
    }
    // The first call must pass no context, and the calls after one was made must pass that one.
    check(r.made_context ? is_context(existing) : existing == nullptr, "existing context");
    check(input != nullptr && input->cBuffers == 2 && input->pBuffers[0].BufferType == SECBUFFER_TOKEN &&
              input->pBuffers[1].BufferType == SECBUFFER_EMPTY,
          "input set");
    const auto* bytes = static_cast<const std::uint8_t*>(input->pBuffers[0].pvBuffer);
    const std::size_t length = input->pBuffers[0].cbBuffer;
    // Comes in empty and goes out as SECBUFFER_MISSING or SECBUFFER_EXTRA, or stays empty when the
    // input was exactly one record.
    SecBuffer& behind = input->pBuffers[1];

    // Not TLS: refused at once, with an alert the server is not to send.
    if (length >= 1 && (bytes[0] < kChangeCipherSpec || bytes[0] > 24)) {
        // The alert goes to the second output buffer if the engine passed one, else to the first.
        // It is allocated like a flight, so the engine has to free it even though it does not send
        // it.
        give(output->pBuffers[output->cBuffers > 1 ? 1 : 0], SECBUFFER_ALERT, record(kAlertRecord, 2, 0x02));
        return SEC_E_ILLEGAL_MESSAGE;
    }
    check(r.flight < r.flights.size(), "a flight is expected");
    if (r.flight >= r.flights.size()) return SEC_E_INTERNAL_ERROR;
    Flight& flight = r.flights[r.flight];
    const Bytes& expected = flight.records[r.record_in_flight];
    // Part of a record is not taken at all: the cursor stays, and the engine must offer the same
    // bytes again with more behind them. With 4 of the 6 bytes of a ChangeCipherSpec record, 2 are
    // reported missing.
    if (length < expected.size()) {
        check(std::memcmp(bytes, expected.data(), length) == 0, "the flight's bytes");
        behind.BufferType = SECBUFFER_MISSING;
        behind.cbBuffer = static_cast<unsigned long>(expected.size() - length);
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    check(std::memcmp(bytes, expected.data(), expected.size()) == 0, "the flight's bytes");
    // A context comes into being with the first whole record, so a refused or incomplete first
    // call leaves nothing to delete.
    if (!r.made_context) {
        *made = r.context;
        r.made_context = true;
    }
    ++r.record_in_flight;
    SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
    // The scripted status and reply belong to the last record. The cursor then moves to the next
    // flight, also when the status is a failure.
    if (r.record_in_flight == flight.records.size()) {
        status = flight.status;
        if (!flight.reply.empty()) give(output->pBuffers[0], SECBUFFER_TOKEN, flight.reply);
        ++r.flight;
        r.record_in_flight = 0;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
        give(output->pBuffers[output->cBuffers > 1 ? 1 : 0], SECBUFFER_ALERT, record(kAlertRecord, 2, 0x28));
        return status;
    }
    // One call takes one record, even if more of the flight is there. Given the 64 bytes of
    // kClientFinish, the first call takes 6 and reports 58 as extra, and the engine must call
    // again for those.
    if (length > expected.size()) {
        behind.BufferType = SECBUFFER_EXTRA;
        behind.cbBuffer = static_cast<unsigned long>(length - expected.size());
        behind.pvBuffer = const_cast<std::uint8_t*>(bytes + expected.size());
    }
    return status;
}

SECURITY_STATUS SEC_ENTRY query(PCtxtHandle context, unsigned long attribute, void* into) {
    check(is_context(context), "query on the session's context");
    // Answered before the counter below, so query_calls stands for stream size queries alone. The
    // protocol given here is how the engine can learn that the session is TLS 1.3.
    if (attribute == SECPKG_ATTR_CONNECTION_INFO) {
        SecPkgContext_ConnectionInfo info{};
        info.dwProtocol = replay->tls13 ? SP_PROT_TLS1_3_SERVER : SP_PROT_TLS1_2_SERVER;
        *static_cast<SecPkgContext_ConnectionInfo*>(into) = info;
        return SEC_E_OK;
    }
    ++replay->query_calls;
    check(attribute == SECPKG_ATTR_STREAM_SIZES, "stream sizes asked for");
    // On failure nothing is written, so the caller's structure keeps what it held.
    if (replay->query_status != SEC_E_OK) return replay->query_status;
    *static_cast<SecPkgContext_StreamSizes*>(into) = replay->sizes;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY decrypt(PCtxtHandle context, PSecBufferDesc set, unsigned long sequence,
                                  unsigned long* quality) {
    Replay& r = *replay;
    check(is_context(context), "decrypt on the session's context");
    check(sequence == 0 && quality == nullptr, "no sequence number or quality");
    check(set->cBuffers == 4 && set->pBuffers[0].BufferType == SECBUFFER_DATA, "decryption set");
    for (unsigned long i = 1; i < set->cBuffers; ++i) {
        check(set->pBuffers[i].BufferType == SECBUFFER_EMPTY, "empty buffers behind the data");
    }
    SecBuffer* buffers = set->pBuffers;
    auto* bytes = static_cast<std::uint8_t*>(buffers[0].pvBuffer);
    const std::size_t length = buffers[0].cbBuffer;
    // Until the header is complete the length of the record is unknown, so the count runs to the
    // end of the header: 3 bytes give 2 missing. With 20 bytes of a 68-byte record it is 48.
    const std::size_t total = length < kTlsRecordHeaderSize ? kTlsRecordHeaderSize : record_size(bytes);
    if (length < total) {
        if (r.report_missing) {
            buffers[1].BufferType = SECBUFFER_MISSING;
            buffers[1].cbBuffer = static_cast<unsigned long>(total - length);
        }
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    // Told by the outer type, before anything is decrypted. A TLS 1.3 handshake message has
    // application data as its outer type and is recognized further down.
    if (bytes[0] == kAlertRecord) return SEC_I_CONTEXT_EXPIRED;
    if (bytes[0] == kHandshakeRecord) return SEC_I_RENEGOTIATE;
    const std::size_t tag = bytes[kTlsRecordHeaderSize];
    // What remains between nonce and tag. A TLS 1.2 record of "first" has 34 bytes: 34 - 5 - 8 -
    // 16 = 5. Under TLS 1.3 the count still includes the content type. The record must hold at
    // least nonce and tag.
    std::size_t data = total - kTlsRecordHeaderSize - kNonce - tag;
    if (r.tls13 && inner_type(bytes) == kHandshakeRecord) {
        // Schannel decrypts nothing for the caller and hands the message back.
        buffers[1] = {static_cast<unsigned long>(length), SECBUFFER_EXTRA, bytes};
        return SEC_I_RENEGOTIATE;
    }
    std::uint8_t* plain = bytes + kTlsRecordHeaderSize + kNonce;
    // The whole tag is checked before the first byte is unmasked, so a refused record stays as it
    // came.
    for (std::size_t i = 0; i < tag; ++i) {
        if (plain[data + i] != kTagByte) return SEC_E_DECRYPT_FAILURE;
    }
    for (std::size_t i = 0; i < data; ++i) plain[i] ^= kMask;
    // The type byte then counts as part of the trailer, which grows from 16 to 17 bytes, so
    // header, data and trailer still add up to the record.
    if (r.tls13) --data;  // the content type behind the data
    buffers[0] = {static_cast<unsigned long>(kTlsRecordHeaderSize + kNonce), SECBUFFER_STREAM_HEADER, bytes};
    buffers[1] = {static_cast<unsigned long>(data), SECBUFFER_DATA, plain};
    buffers[2] = {static_cast<unsigned long>(total - kTlsRecordHeaderSize - kNonce - data), SECBUFFER_STREAM_TRAILER,
                  plain + data};
    // The records behind this one are untouched; without any, the fourth buffer stays
    // SECBUFFER_EMPTY.
    if (length > total) buffers[3] = {static_cast<unsigned long>(length - total), SECBUFFER_EXTRA, bytes + total};
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY encrypt(PCtxtHandle context, unsigned long quality, PSecBufferDesc set,
                                  unsigned long sequence) {
    Replay& r = *replay;
    check(is_context(context), "encrypt on the session's context");
    check(quality == 0 && sequence == 0, "no quality or sequence number");
    check(set->cBuffers == 4, "encryption set");
    SecBuffer* buffers = set->pBuffers;
    auto* header = static_cast<std::uint8_t*>(buffers[0].pvBuffer);
    auto* data = static_cast<std::uint8_t*>(buffers[1].pvBuffer);
    auto* trailer = static_cast<std::uint8_t*>(buffers[2].pvBuffer);
    check(buffers[0].BufferType == SECBUFFER_STREAM_HEADER && buffers[0].cbBuffer == r.sizes.cbHeader, "header");
    check(buffers[1].BufferType == SECBUFFER_DATA && data == header + r.sizes.cbHeader, "data behind the header");
    check(buffers[1].cbBuffer <= r.sizes.cbMaximumMessage, "at most the largest message");
    check(buffers[2].BufferType == SECBUFFER_STREAM_TRAILER && buffers[2].cbBuffer == r.sizes.cbTrailer &&
              trailer == data + buffers[1].cbBuffer,
          "trailer behind the data");
    check(buffers[3].BufferType == SECBUFFER_EMPTY, "an empty fourth buffer");
    // Comes after the checks and before the first write, so a refused call still has its arguments
    // examined but changes no buffer.
    if (r.encrypt_status != SEC_E_OK) return r.encrypt_status;
    // The length field covers everything behind the five header bytes. For 10 bytes of data it is
    // 8 + 10 + 16 = 34, which makes a record of 39 bytes.
    const std::size_t body = kNonce + buffers[1].cbBuffer + r.trailer_used;
    // Six bytes: the record header and the first byte of the nonce, which holds the trailer length
    // that decrypt() reads back.
    const std::uint8_t start[] = {kApplicationData,
                                  3,
                                  3,
                                  static_cast<std::uint8_t>(body >> 8),
                                  static_cast<std::uint8_t>(body),
                                  static_cast<std::uint8_t>(r.trailer_used)};
    std::memcpy(header, start, sizeof start);
    std::memset(header + sizeof start, 0x11, r.sizes.cbHeader - sizeof start);
    for (unsigned long i = 0; i < buffers[1].cbBuffer; ++i) data[i] ^= kMask;
    std::memset(trailer, kTagByte, r.trailer_used);
    // Reports the trailer's real length. The engine must add up the returned counts, not the sizes
    // it asked for, or the record would be followed by stray bytes.
    buffers[2].cbBuffer = r.trailer_used;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY apply(PCtxtHandle context, PSecBufferDesc set) {
    Replay& r = *replay;
    ++r.apply_calls;
    check(is_context(context), "control token on the session's context");
    check(set->cBuffers == 1 && set->pBuffers[0].BufferType == SECBUFFER_TOKEN && set->pBuffers[0].cbBuffer == 4 &&
              *static_cast<DWORD*>(set->pBuffers[0].pvBuffer) == SCHANNEL_SHUTDOWN,
          "the shutdown token");
    // Makes nothing by itself; it switches accept() over, so the engine's next call there yields
    // the close notify.
    r.shutting_down = true;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY remove_context(PCtxtHandle context) {
    ++replay->delete_calls;
    check(is_context(context), "the session's context deleted");
    return SEC_E_OK;
}

// TLS 1.3 as a browser runs it: a hello with post-quantum key shares, more
// than one TCP segment (1460 bytes), in a record of version 1.0;
// the server's hello, ChangeCipherSpec and encrypted flight in one token;
// the client's ChangeCipherSpec and finished; a session ticket with the
// last call; a first request behind the client's last flight.
const Bytes kClientHello = record(kHandshakeRecord, 1795, 0x01, 0x0301);
const Bytes kServerFlight = join(
    {record(kHandshakeRecord, 122, 0x02), record(kChangeCipherSpec, 1, 0x01), record(kApplicationData, 1100, 0x03)});
// Two records of 6 and 58 bytes. They must equal the records of the second flight in the fixture,
// since accept() compares the bytes.
const Bytes kClientFinish = join({record(kChangeCipherSpec, 1, 0x01), record(kApplicationData, 53, 0x04)});
const Bytes kSessionTicket = record(kApplicationData, 230, 0x05);
const Bytes kFirstRequest = record(kApplicationData, 60, 0x06);

// A TLS 1.3 record as the wire carries it: outer type application data,
// the real type as the last byte of the protected plaintext.
Bytes protected_record(std::uint8_t type, const Bytes& payload) {
    const std::size_t tag = 16;
    const std::size_t body = kNonce + payload.size() + 1 + tag;
    Bytes bytes = {kApplicationData, 3, 3, static_cast<std::uint8_t>(body >> 8), static_cast<std::uint8_t>(body)};
    bytes.push_back(static_cast<std::uint8_t>(tag));
    bytes.insert(bytes.end(), kNonce - 1, 0x11);
    for (const std::uint8_t byte : payload) bytes.push_back(byte ^ kMask);
    bytes.push_back(type ^ kMask);
    bytes.insert(bytes.end(), tag, kTagByte);
    return bytes;
}
Bytes protected_text(const std::string& text) {
    return protected_record(kApplicationData, Bytes(text.begin(), text.end()));
}

// Puts the replay under the engine and gives each test a handshake of two flights. Tests drive the
// engine through feed(), drain() and encrypted(), change state_ to make the replay answer
// differently, and leave the final accounting to TearDown.
class TlsEngineReplay : public ::testing::Test {
protected:
    TlsEngineReplay() {
        replay = &state_;
        // The order is that of the members of SspiCalls. The two credentials calls remain the
        // platform's own; the tests here set the credentials handle directly.
        sspi_calls() = SspiCalls{&::AcquireCredentialsHandleW, &::FreeCredentialsHandle, &accept, &decrypt, &encrypt,
                                 &query, &apply, &free_buffer, &remove_context};
        credentials_.handle = state_.credentials;
        state_.flights = {
            {{kClientHello}, SEC_I_CONTINUE_NEEDED, kServerFlight},
            {{record(kChangeCipherSpec, 1, 0x01), record(kApplicationData, 53, 0x04)}, SEC_E_OK, kSessionTicket},
        };
    }
    ~TlsEngineReplay() override {
        // Has to come before the table is restored, or a context of the replay would be given to
        // the real DeleteSecurityContext.
        tls_context_free(context_);
        sspi_calls() = windows_sspi_calls();
        replay = nullptr;
    }
    void TearDown() override {
        // Freed before the counts are compared, because the session may still hold output that the
        // package allocated.
        tls_context_free(context_);
        context_ = nullptr;
        EXPECT_EQ(state_.outstanding, 0) << "every buffer the package allocated is released";
        EXPECT_EQ(state_.problems, std::vector<std::string>{}) << "what the engine passed";
    }

    // As the secure service feeds it: what has come and is not yet taken,
    // each time more arrives. The engine's output is taken in small pieces.
    std::uint32_t feed(const std::uint8_t* bytes, std::size_t count) {
        pending_.insert(pending_.end(), bytes, bytes + count);
        std::size_t consumed = 0;
        const std::uint32_t status =
            tls_accept_step(&credentials_, &context_, pending_.data(), pending_.size(), &consumed);
        EXPECT_LE(consumed, pending_.size());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(consumed));
        take_output();
        return status;
    }
    std::uint32_t feed(const Bytes& bytes) { return feed(bytes.data(), bytes.size()); }

    void take_output() {
        // Small, so that a flight is taken over many calls and the engine must keep its place in
        // it: the 1238 bytes of kServerFlight take 177 calls, and one more that returns 0.
        std::uint8_t piece[7];
        std::size_t count = 0;
        while ((count = tls_take_output(context_, piece, sizeof piece)) > 0)
            sent_.insert(sent_.end(), piece, piece + count);
    }

    // Runs the whole handshake and then forgets its bytes, so sent_ holds just what the engine
    // produces afterwards. Settings the engine reads during the handshake must be made in state_
    // before this.
    void establish() {
        ASSERT_EQ(feed(kClientHello), kTlsContinueNeeded);
        ASSERT_EQ(feed(kClientFinish), kTlsOk);
        pending_.clear();
        sent_.clear();
    }

    // Decrypts what the buffer holds, record after record, as the secure
    // service does; the plaintexts found, and the status that stopped it.
    std::uint32_t drain(Bytes& buffer, std::vector<std::string>& plaintexts, std::size_t* missing) {
        std::size_t at = 0;
        while (at < buffer.size()) {
            const TlsDecryptResult result = tls_decrypt(context_, buffer.data() + at, buffer.size() - at);
            if (result.status != kTlsOk) {
                // The records already decrypted go, and the unfinished one moves to the front. The
                // caller can append more bytes and call again, with plaintexts still holding the
                // earlier results.
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(at));
                *missing = result.missing;
                return result.status;
            }
            EXPECT_GT(result.record_length, 0u);
            // The plaintext is read from the start of the record, not from behind its header:
            // without a destination argument tls_decrypt puts it there.
            plaintexts.emplace_back(reinterpret_cast<const char*>(buffer.data() + at), result.plaintext_length);
            at += result.record_length;
        }
        buffer.clear();
        *missing = 0;
        return kTlsOk;
    }

    Bytes encrypted(const std::string& text) {
        // Room for the text and the largest growth of one record; the result is then cut to the
        // length the engine reports.
        Bytes out(text.size() + kTlsRecordHeaderSize + kTlsMaxRecordExpansion);
        std::size_t length = 0;
        EXPECT_EQ(tls_encrypt(context_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out.data(),
                              out.size(), &length),
                  kTlsOk);
        out.resize(length);
        return out;
    }

    Replay state_;
    TlsCredentials credentials_;
    TlsContext* context_ = nullptr;
    // Bytes that arrived and were not consumed by the handshake; after the last flight, the
    // application data behind it.
    Bytes pending_;
    Bytes sent_;
};

TEST_F(TlsEngineReplay, CompletesTheHandshakeWhereverTheClientHelloIsSplit) {
    // Each pass is a complete session with its own context. The last split leaves a single byte
    // for the second call.
    for (std::size_t split = 1; split < kClientHello.size(); ++split) {
        SCOPED_TRACE(split);
        const int calls = state_.accept_calls;
        ASSERT_EQ(feed(kClientHello.data(), split), kTlsIncompleteMessage);
        EXPECT_EQ(state_.accept_calls, calls) << "the first call waits for the whole first record";
        EXPECT_TRUE(sent_.empty());
        ASSERT_EQ(feed(kClientHello.data() + split, kClientHello.size() - split), kTlsContinueNeeded);
        EXPECT_EQ(sent_, kServerFlight);
        ASSERT_EQ(feed(join({kClientFinish, kFirstRequest})), kTlsOk);
        EXPECT_EQ(sent_, join({kServerFlight, kSessionTicket}));
        EXPECT_EQ(pending_, kFirstRequest) << "the request behind the last flight stays with the caller";

        tls_context_free(context_);
        context_ = nullptr;
        // Each pass deletes one context and split starts at 1, so the running total equals split.
        EXPECT_EQ(state_.delete_calls, static_cast<int>(split));
        // Rewinds the script for the next pass. Completing the flights has already set
        // record_in_flight back to 0.
        state_.flight = 0;
        state_.made_context = false;
        pending_.clear();
        sent_.clear();
    }
    // The stream sizes are read once per handshake, when it completes.
    EXPECT_EQ(state_.query_calls, static_cast<int>(kClientHello.size() - 1));
}

TEST_F(TlsEngineReplay, TakesTheClientsLastFlightWhereverItIsSplitAndFeedsLeftRecordsAtOnce) {
    const Bytes rest = join({kClientFinish, kFirstRequest});
    for (std::size_t split = 1; split < rest.size(); ++split) {
        SCOPED_TRACE(split);
        ASSERT_EQ(feed(kClientHello), kTlsContinueNeeded);
        std::uint32_t status = feed(rest.data(), split);
        // Up to 63 bytes the flight is unfinished and the remainder must be fed. From 64 on the
        // handshake is complete after the first feed, so the remainder goes straight to pending_;
        // feeding it would run another handshake step on a finished session.
        if (split < kClientFinish.size()) {
            // Nothing for the client yet, whichever word the engine uses for it.
            EXPECT_TRUE(status == kTlsIncompleteMessage || status == kTlsContinueNeeded) << std::hex << status;
            EXPECT_EQ(sent_, kServerFlight);
            status = feed(rest.data() + split, rest.size() - split);
        } else {
            pending_.insert(pending_.end(), rest.begin() + static_cast<long>(split), rest.end());
        }
        ASSERT_EQ(status, kTlsOk);
        EXPECT_EQ(sent_, join({kServerFlight, kSessionTicket}));
        EXPECT_EQ(pending_, kFirstRequest);

        tls_context_free(context_);
        context_ = nullptr;
        state_.flight = 0;
        state_.record_in_flight = 0;
        state_.made_context = false;
        pending_.clear();
        sent_.clear();
    }
}

TEST_F(TlsEngineReplay, PassesHandshakeFailuresOnUnchangedAndSendsNoAlert) {
    // A plain HTTP request on the TLS port: refused before any context exists.
    const std::string http = "GET / HTTP/1.1\r\nHost: 10.0.0.7\r\n\r\n";
    // Not 0 beforehand, so the check below shows that the engine sets it on failure as well. The
    // call is made directly because feed() keeps the count to itself.
    std::size_t consumed = 99;
    EXPECT_EQ(tls_accept_step(&credentials_, &context_, reinterpret_cast<const std::uint8_t*>(http.data()), http.size(),
                              &consumed),
              static_cast<std::uint32_t>(SEC_E_ILLEGAL_MESSAGE));
    EXPECT_EQ(consumed, 0u);
    take_output();
    // The replay did hand out an alert with its refusal, so empty output shows that the engine
    // dropped it; TearDown sees whether it was freed too.
    EXPECT_TRUE(sent_.empty());
    tls_context_free(context_);
    context_ = nullptr;
    EXPECT_EQ(state_.delete_calls, 0) << "no context was made";

    // A failure once the context exists: the context is deleted with the session.
    state_.flights[1].status = SEC_E_ALGORITHM_MISMATCH;
    ASSERT_EQ(feed(kClientHello), kTlsContinueNeeded);
    EXPECT_EQ(feed(kClientFinish), static_cast<std::uint32_t>(SEC_E_ALGORITHM_MISMATCH));
    // The flight from before the failure is there, but the alert that came with the failure is
    // not.
    EXPECT_EQ(sent_, kServerFlight);
    tls_context_free(context_);
    context_ = nullptr;
    EXPECT_EQ(state_.delete_calls, 1);
}

TEST_F(TlsEngineReplay, DecryptsRecordsInPlaceWhereverTheBytesAreSplit) {
    establish();
    const std::string first = "GET /index HTTP/1.1\r\nHost: 10.0.0.7\r\n\r\n";
    const std::string second(3000, 'b');
    const Bytes wire = join({encrypted(first), encrypted(second)});
    // 39 bytes of text, 13 in front and 16 behind: 68.
    const std::size_t first_size = record_size(wire.data());
    for (bool reported : {true, false}) {
        state_.report_missing = reported;
        for (std::size_t split = 1; split <= wire.size(); ++split) {
            SCOPED_TRACE(testing::Message() << "split " << split << (reported ? "" : ", no count reported"));
            Bytes buffer(wire.begin(), wire.begin() + static_cast<long>(split));
            std::vector<std::string> plaintexts;
            std::size_t missing = 0;
            std::uint32_t status = drain(buffer, plaintexts, &missing);
            // A cut exactly between the records leaves no partial record: the first is decrypted,
            // the buffer ends up empty, and the second is supplied whole.
            if (split == first_size) {
                ASSERT_EQ(status, kTlsOk);
                ASSERT_EQ(plaintexts.size(), 1u);
                buffer.assign(wire.begin() + static_cast<long>(split), wire.end());
                status = drain(buffer, plaintexts, &missing);
            } else if (split < wire.size()) {
                ASSERT_EQ(status, kTlsIncompleteMessage);
                // Bytes to the end of the record, or of the header while that is incomplete.
                const std::size_t record_start = split < first_size ? 0 : first_size;
                const std::size_t have = split - record_start;
                // With 70 bytes, 2 belong to the second record, so 3 are missing to the end of its
                // header. With 40 bytes, the first record lacks 68 - 40 = 28.
                const std::size_t needed = have < kTlsRecordHeaderSize ? kTlsRecordHeaderSize - have
                                                                       : record_size(wire.data() + record_start) - have;
                EXPECT_EQ(missing, needed);
                buffer.insert(buffer.end(), wire.begin() + static_cast<long>(split), wire.end());
                status = drain(buffer, plaintexts, &missing);
            }
            ASSERT_EQ(status, kTlsOk);
            ASSERT_EQ(plaintexts.size(), 2u);
            EXPECT_EQ(plaintexts[0], first);
            EXPECT_EQ(plaintexts[1], second);
        }
    }
}

// Each record's plaintext where the caller asks: behind the one before, in
// front of its own record, as a large read of a secure session puts them.
TEST_F(TlsEngineReplay, PutsEachPlaintextWhereTheCallerAsksInFrontOfItsRecord) {
    establish();
    const std::string first = "first";
    const std::string second(3000, 'b');
    Bytes buffer = join({encrypted(first), encrypted(second)});
    const std::size_t first_size = record_size(buffer.data());
    TlsDecryptResult result = tls_decrypt(context_, buffer.data(), buffer.size(), buffer.data());
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(result.record_length, first_size);
    EXPECT_EQ(result.plaintext_length, first.size());
    // The second record starts at 34 but its plaintext is to go to 5. Its 3000 bytes lie at 47 and
    // move down by 42, so source and destination overlap and the move has to allow for that.
    result = tls_decrypt(context_, buffer.data() + first_size, buffer.size() - first_size, buffer.data() + first.size());
    ASSERT_EQ(result.status, kTlsOk);
    EXPECT_EQ(result.record_length, buffer.size() - first_size);
    EXPECT_EQ(result.plaintext_length, second.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buffer.data()), first.size() + second.size()) ==
                first + second);
}

TEST_F(TlsEngineReplay, PassesCloseNotifyRenegotiationAndDamageOnUnchanged) {
    establish();
    Bytes alert = record(kAlertRecord, 26, 0x30);
    EXPECT_EQ(tls_decrypt(context_, alert.data(), alert.size()).status, kTlsContextExpired);
    Bytes hello_request = record(kHandshakeRecord, 40, 0x31);
    EXPECT_EQ(tls_decrypt(context_, hello_request.data(), hello_request.size()).status, kTlsRenegotiate);
    Bytes damaged = encrypted("a request");
    // Changes the last byte of the tag from 0xEE to 0xEF; the framing stays intact, so the tag
    // check is what refuses it.
    damaged.back() ^= 1;
    EXPECT_EQ(tls_decrypt(context_, damaged.data(), damaged.size()).status,
              static_cast<std::uint32_t>(SEC_E_DECRYPT_FAILURE));

    // A record without application data is taken, with nothing to hand out.
    Bytes empty = encrypted("x");
    // Shortens a one-byte record to none: the length drops from 25 to 8 + 16 = 24, and the single
    // data byte behind the nonce is removed, which leaves 29 bytes.
    empty[3] = 0;
    empty[4] = static_cast<std::uint8_t>(kNonce + state_.trailer_used);
    empty.erase(empty.begin() + kTlsRecordHeaderSize + kNonce);
    const TlsDecryptResult nothing = tls_decrypt(context_, empty.data(), empty.size());
    EXPECT_EQ(nothing.status, kTlsOk);
    EXPECT_EQ(nothing.plaintext_length, 0u);
    // The full length is still reported, so a caller that steps by record_length gets past the
    // record.
    EXPECT_EQ(nothing.record_length, empty.size());
}

// A KeyUpdate asking for the server's own (update_requested), as a client
// sends one after much data or when a browser's policy says so.
const Bytes kKeyUpdate = protected_record(kHandshakeRecord, Bytes{24, 0, 0, 1, 1});

TEST_F(TlsEngineReplay, ATls13KeyUpdateGoesBackToTheHandshakeAndTheSessionGoesOn) {
    // Set before the handshake, because query() reports the protocol from this flag whenever the
    // engine asks.
    state_.tls13 = true;
    establish();
    const std::string request = "GET /index HTTP/1.1\r\nHost: 10.0.0.7\r\n\r\n";
    const Bytes wire = join({protected_text("first"), kKeyUpdate, protected_text(request)});
    Bytes buffer = wire;
    std::vector<std::string> plaintexts;
    std::size_t missing = 0;
    ASSERT_EQ(drain(buffer, plaintexts, &missing), kTlsOk);
    // The key update counts as a record taken with no plaintext, hence the empty string between
    // the two texts. That the request behind it decrypts shows that only the one record was used
    // up.
    EXPECT_EQ(plaintexts, (std::vector<std::string>{"first", "", request}));
    EXPECT_EQ(state_.post_handshake_calls, 1);
    take_output();
    EXPECT_EQ(sent_, state_.key_update_reply) << "the server's own key update goes out";
}

TEST_F(TlsEngineReplay, ATls12RenegotiationStaysRefused) {
    establish();
    // The same request to renegotiate, under TLS 1.2: no handshake call.
    Bytes hello = record(kHandshakeRecord, 40, 0x31);
    EXPECT_EQ(tls_decrypt(context_, hello.data(), hello.size()).status, kTlsRenegotiate);
    EXPECT_EQ(state_.post_handshake_calls, 0);
    take_output();
    EXPECT_TRUE(sent_.empty());
}

TEST_F(TlsEngineReplay, EncryptsWithTheStreamSizesAndSendsTheRecordAsItLies) {
    establish();
    // The largest message fits in one record: header, data, trailer, one behind the other.
    const std::string largest(state_.sizes.cbMaximumMessage, 'm');
    Bytes record_bytes = encrypted(largest);
    ASSERT_EQ(record_bytes.size(), state_.sizes.cbHeader + largest.size() + state_.sizes.cbTrailer);
    EXPECT_EQ(record_size(record_bytes.data()), record_bytes.size());

    // A trailer the package shortens shortens the record.
    state_.trailer_used = 9;
    record_bytes = encrypted("short trailer");
    // 13 header bytes, 13 characters, 9 trailer bytes: 35 instead of the 42 a full trailer would
    // give.
    EXPECT_EQ(record_bytes.size(), state_.sizes.cbHeader + 13 + 9);
    std::vector<std::string> plaintexts;
    std::size_t missing = 0;
    EXPECT_EQ(drain(record_bytes, plaintexts, &missing), kTlsOk);
    EXPECT_EQ(plaintexts, std::vector<std::string>{"short trailer"});
    EXPECT_EQ(state_.query_calls, 1) << "the sizes are read once per session";

    // Too much for the caller's room, or for one call: nothing is written.
    Bytes small(100);
    std::size_t length = 99;
    // The record would need 13 + 90 + 16 = 119 bytes and there are 100.
    EXPECT_EQ(tls_encrypt(context_, small.data(), 90, small.data(), small.size(), &length), kTlsBufferTooSmall);
    EXPECT_EQ(length, 0u);
    // Large enough for the record, so the refusal below comes from the amount of data and not from
    // the room.
    Bytes huge(kTlsMaxRecordData + 1 + kTlsRecordHeaderSize + kTlsMaxRecordExpansion);
    EXPECT_EQ(tls_encrypt(context_, huge.data(), kTlsMaxRecordData + 1, huge.data(), huge.size(), &length),
              kTlsBufferTooSmall);

    state_.encrypt_status = SEC_E_CONTEXT_EXPIRED;
    EXPECT_EQ(tls_encrypt(context_, small.data(), 10, huge.data(), huge.size(), &length),
              static_cast<std::uint32_t>(SEC_E_CONTEXT_EXPIRED));
    EXPECT_EQ(length, 0u);
}

TEST_F(TlsEngineReplay, SplitsDataLongerThanTheSessionsLargestMessageIntoRecords) {
    // Has to precede establish(): the sizes are read when the handshake completes and kept for the
    // session.
    state_.sizes.cbMaximumMessage = 1000;
    establish();
    std::string text(2500, ' ');
    // The pattern repeats after 26 letters and the pieces begin at 'a', 'm' and 'y', so pieces in
    // the wrong order would not compare equal.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    Bytes wire = encrypted(text);
    // Three records of 1000, 1000 and 500 bytes, each with 29 bytes of its own: 87 + 2500 = 2587.
    EXPECT_EQ(wire.size(), 3 * (state_.sizes.cbHeader + state_.sizes.cbTrailer) + text.size());
    std::vector<std::string> plaintexts;
    std::size_t missing = 0;
    ASSERT_EQ(drain(wire, plaintexts, &missing), kTlsOk);
    ASSERT_EQ(plaintexts.size(), 3u);
    EXPECT_EQ(plaintexts[0] + plaintexts[1] + plaintexts[2], text);
    EXPECT_EQ(plaintexts[2].size(), 500u);
}

TEST_F(TlsEngineReplay, AFailedSizeQueryIsReportedByTheFirstEncryption) {
    state_.query_status = SEC_E_INVALID_HANDLE;
    // The handshake still succeeds; the failed query does not show until data is to be sent.
    establish();
    Bytes out(200);
    std::size_t length = 0;
    EXPECT_EQ(tls_encrypt(context_, out.data(), 10, out.data(), out.size(), &length),
              static_cast<std::uint32_t>(SEC_E_INVALID_HANDLE));
    state_.query_status = SEC_E_OK;
    // The sizes are asked for again, so one failed query does not spoil the session.
    EXPECT_EQ(tls_encrypt(context_, out.data(), 10, out.data(), out.size(), &length), kTlsOk);
    EXPECT_EQ(length, state_.sizes.cbHeader + 10 + state_.sizes.cbTrailer);
}

TEST_F(TlsEngineReplay, ShutdownMakesTheCloseNotifyForTheCallerToTake) {
    EXPECT_EQ(tls_shutdown_token(nullptr), kTlsInternalError);
    establish();
    // Two package calls lie behind this: ApplyControlToken with the shutdown token, then a
    // handshake call with an empty token, whose output is the close notify.
    EXPECT_EQ(tls_shutdown_token(context_), kTlsOk);
    EXPECT_EQ(state_.apply_calls, 1);
    take_output();
    EXPECT_EQ(sent_, state_.close_notify);
    std::uint8_t more[4];
    // take_output() has emptied the output already, and nothing is handed out twice.
    EXPECT_EQ(tls_take_output(context_, more, sizeof more), 0u);
    tls_context_free(context_);
    context_ = nullptr;
    EXPECT_EQ(state_.delete_calls, 1);
}

TEST_F(TlsEngineReplay, TheCloseNotifyIsMadeOnlyWhenTheCallGivesAToken) {
    struct Row {
        SECURITY_STATUS status;
        bool token;
        std::uint32_t expected;
    } rows[] = {
        {SEC_I_CONTEXT_EXPIRED, true, kTlsOk},
        {SEC_E_OK, true, kTlsOk},
        {SEC_E_OK, false, kTlsInternalError},
        {SEC_I_CONTEXT_EXPIRED, false, kTlsInternalError},
        {SEC_E_INVALID_TOKEN, false, static_cast<std::uint32_t>(SEC_E_INVALID_TOKEN)},
    };
    // A copy, because the loop overwrites the member and resetting state_ would replace it.
    const Bytes alert = state_.close_notify;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.status << " token " << row.token);
        establish();
        state_.shutdown_status = row.status;
        state_.close_notify = row.token ? alert : Bytes{};
        // The token decides, not which of the two good statuses came with it:
        // SEC_I_CONTEXT_EXPIRED with a token is a success, SEC_E_OK without one is an internal
        // error. A real failure is passed on as it is.
        EXPECT_EQ(tls_shutdown_token(context_), row.expected);
        take_output();
        EXPECT_EQ(sent_, state_.close_notify);
        tls_context_free(context_);
        context_ = nullptr;
        // Checked within the loop because the reset below wipes these records; TearDown sees just
        // the state after the last row.
        EXPECT_EQ(state_.problems, std::vector<std::string>{});
        EXPECT_EQ(state_.outstanding, 0);
        // Assigns into the same object, so the global replay pointer stays valid. A fresh Replay
        // has no flights, which is why they are filled in again.
        state_ = Replay{};
        state_.flights = {
            {{kClientHello}, SEC_I_CONTINUE_NEEDED, kServerFlight},
            {{record(kChangeCipherSpec, 1, 0x01), record(kApplicationData, 53, 0x04)}, SEC_E_OK, kSessionTicket},
        };
        sent_.clear();
    }
}

TEST_F(TlsEngineReplay, ARecordOfAnUnfinishedSessionIsRefusedWithoutAPackageCall) {
    Bytes bytes = record(kApplicationData, 30, 0x01);
    EXPECT_EQ(tls_decrypt(nullptr, bytes.data(), bytes.size()).status, kTlsInternalError);
    // Ten bytes are less than the first record, so accept() has not run and the replay has made no
    // context.
    ASSERT_EQ(feed(kClientHello.data(), 10), kTlsIncompleteMessage);
    EXPECT_EQ(tls_decrypt(context_, bytes.data(), bytes.size()).status, kTlsInternalError);
    std::size_t length = 0;
    // A call that reached decrypt() or encrypt() here would fail their check of the context handle
    // and turn up in problems; for the shutdown, apply_calls shows it directly.
    EXPECT_EQ(tls_encrypt(context_, bytes.data(), 5, bytes.data(), bytes.size(), &length), kTlsInternalError);
    EXPECT_EQ(tls_shutdown_token(context_), kTlsInternalError);
    EXPECT_EQ(state_.apply_calls, 0);
}

}  // namespace
}  // namespace bw
