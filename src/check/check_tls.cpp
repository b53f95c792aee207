// The certificate, key and engine steps. The key and the certificate are
// made through the program's own calls with the program's own values, under
// names of the self-check's, and removed again however the steps end.

#include "check/check_tls.h"

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <wincrypt.h>
#include <ncrypt.h>

#include <string>

#include "platform/certstore.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/net.h"
#include "platform/tls.h"
#include "platform/win32/certstore_win32.h"
#include "check/check_client.h"

namespace bw::check {
namespace {

// Both spellings must stay the same name: the store is opened by the narrow one and deleted by the
// wide one.
constexpr char kStoreName[] = "brindleway_check";
constexpr wchar_t kStoreNameWide[] = L"brindleway_check";
// A TLS record carries at most 16 KiB of plaintext, so a body of this size takes at least four
// records.
constexpr std::size_t kBody = 64 * 1024;
// The step name in kMany spells out 200 too; change them together.
constexpr int kConnections = 200;

constexpr char kHandshake[] = "Schannel handshake on loopback, hello split at 1460 bytes";
constexpr char kBodies[] = "64 KiB each way";
constexpr char kKeyUpdate[] = "TLS 1.3 KeyUpdate";
constexpr char kClose[] = "close-notify both ways";
constexpr char kMany[] = "200 connections, handles and private bytes";

// Gives each session step its own SKIP line, so that none drops out of the summary when the
// sessions cannot run.
void skip_sessions(Report& report, const char* why) {
    for (const char* step : {kHandshake, kBodies, kKeyUpdate, kClose, kMany}) skip(report, step, "%s", why);
}

// What make_certificate has made so far. After a failed step the later members are still null, and
// remove_made is called on it in that state too.
struct Made {
    KeyProvider* provider = nullptr;
    PersistedKey* key = nullptr;
    CertContext* certificate = nullptr;
    CertStore* store = nullptr;
    std::string key_name;
};

// Everything made goes, the key from the user's key storage and the store
// from the user's stores.
void remove_made(Made& made) {
    cert_free(made.certificate);
    cert_store_close(made.store);
    CertUnregisterSystemStore(kStoreNameWide, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_DELETE_FLAG);
    if (made.key != nullptr) {
        NCryptDeleteKey(made.key->handle, NCRYPT_SILENT_FLAG);  // frees the handle too
        // key_free comes next and must not see a handle that is already freed.
        made.key->handle = 0;
    }
    key_free(made.key);
    key_provider_free(made.provider);
}

// As the program makes its certificate, for 127.0.0.1. 0 or the failing step's error.
int make_certificate(Made& made, const char** step) {
    // The process id keeps the key names of two checks running at once apart. Below, step is set
    // before the calls it names, and each block runs only while error is 0, so on failure step
    // still names the one that failed.
    made.key_name = "brindleway_check_" + std::to_string(GetCurrentProcessId());
    *step = "key storage provider";
    int error = key_provider_open(&made.provider);
    if (error == 0) {
        *step = "persisted key";
        error = key_create_persisted(made.provider, made.key_name.c_str(), &made.key);
    }
    if (error == 0) {
        *step = "key generation";
        error = key_finalize(made.key);
    }
    EncodedBlob subject;
    EncodedBlob alt_name;
    EncodedBlob usage;
    if (error == 0) {
        *step = "certificate extensions";
        error = cert_encode_name("CN=brindleway_localhost", subject);
        if (error == 0) error = cert_encode_ip_alt_name(htonl(INADDR_LOOPBACK), alt_name);
        if (error == 0) error = cert_encode_server_auth_usage(usage);
    }
    if (error == 0) {
        *step = "self-signed certificate";
        const CertExtension extensions[] = {{"2.5.29.17", true, &alt_name}, {"2.5.29.37", false, &usage}};
        const std::int64_t now = unix_time_now();
        // Valid from one day back (86400 seconds) to 30 days ahead, so a clock set back a little
        // does not make it not yet valid.
        error = cert_create_self_signed(made.key, subject, utc_time(now - 86400), utc_time(now + 30 * 86400),
                                        extensions, 2, &made.certificate);
    }
    if (error == 0) {
        *step = "throw-away certificate store";
        error = cert_store_open(kStoreName, &made.store);
        if (error == 0) error = cert_store_add(made.store, made.certificate);
    }
    return error;
}

struct Usage {
    DWORD handles = 0;
    SIZE_T private_bytes = 0;
};

// A count that cannot be read stays 0.
Usage usage_now() {
    Usage usage;
    GetProcessHandleCount(GetCurrentProcess(), &usage.handles);
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    // PrivateUsage exists only in the longer EX structure, so its size is passed along with the
    // cast pointer.
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        usage.private_bytes = counters.PrivateUsage;
    }
    return usage;
}

// Runs sessions one after another and compares the process's usage before and after; the first
// session that fails ends the step.
void check_many_connections(Report& report, Socket listener, std::uint16_t port, TlsCredentials* credentials) {
    constexpr const char* kStep = kMany;
    // A few first, so that what the system keeps once per process is counted before.
    for (int i = 0; i < 3; ++i) run_loopback_session(listener, port, credentials, 1024);
    const Usage before = usage_now();
    for (int i = 0; i < kConnections; ++i) {
        const SessionResult session = run_loopback_session(listener, port, credentials, 1024);
        if (!session.ok) {
            fail(report, kStep, "connection %d: %s", i + 1, session.failure.c_str());
            return;
        }
    }
    const Usage after = usage_now();
    // Subtracted as signed values, since usage may also fall: 150 handles after 153 gives -3,
    // where unsigned arithmetic would wrap to a huge growth.
    const long handles = static_cast<long>(after.handles) - static_cast<long>(before.handles);
    // The 4 MiB limit spread over 200 connections is about 20 KiB each; growth up to that, or up
    // to 20 handles in all, passes as noise.
    const long long grown = static_cast<long long>(after.private_bytes) - static_cast<long long>(before.private_bytes);
    // A leak of one handle or one buffer per connection shows as 200 of them.
    if (handles > 20 || grown > 4 * 1024 * 1024) {
        fail(report, kStep, "%ld more handles, %lld more private bytes after %d connections", handles, grown,
             kConnections);
        return;
    }
    pass(report, kStep);
}

void check_sessions(Report& report, TlsCredentials* credentials) {
    const Socket listener = net_tcp_socket();
    sockaddr_in address{};
    int length = sizeof address;
    // Port 0 lets the system pick a free port, which getsockname then reads back. The chain stops
    // at the first call that fails.
    if (listener == kInvalidSocket || net_bind(listener, htonl(INADDR_LOOPBACK), 0) != 0 ||
        net_listen(listener, 16) != 0 ||
        getsockname(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail(report, kHandshake, "no loopback listener (error %d)", net_last_error());
        for (const char* step : {kBodies, kKeyUpdate, kClose, kMany}) skip(report, step, "no loopback listener");
        net_close(listener);
        return;
    }
    const std::uint16_t port = ntohs(address.sin_port);
    // This one session decides the handshake, body and close steps together.
    const SessionResult session = run_loopback_session(listener, port, credentials, kBody);
    // Tested before ok, so that a system without a server side skips these steps instead of
    // failing them.
    if (session.server_unsupported) {
        skip_sessions(report, "this system's Schannel has no server side (Wine: AcceptSecurityContext answers "
                              "SEC_E_UNSUPPORTED_FUNCTION)");
    } else if (!session.ok) {
        fail(report, kHandshake, "%s", session.failure.c_str());
        for (const char* step : {kBodies, kKeyUpdate, kClose, kMany}) skip(report, step, "the first session failed");
    } else {
        // A hello that fits in 1460 bytes was never split, so the handshake worked but what the
        // step is named for was not tried; it counts as skipped.
        if (session.hello_split) {
            pass(report, kHandshake);
        } else {
            skip(report, kHandshake, "this client's hello fits one segment: sent whole, handshake passed");
        }
        pass(report, kBodies);
        // Skipped in either case; only the reason depends on the TLS version the session ran.
        skip(report, kKeyUpdate, "%s", session.tls13 ? "the Schannel client has no call that sends a KeyUpdate"
                                                      : "the session ran TLS 1.2 (TLS 1.3 is served from build 20348)");
        pass(report, kClose);
        // Reached only after one full session has passed, and reuses its listener and port.
        check_many_connections(report, listener, port, credentials);
    }
    net_close(listener);
}

}  // namespace

void check_secure_service(Report& report) {
    constexpr char kKey[] = "CNG key and certificate in a throw-away store";
    constexpr char kCredentials[] = "server credentials";
    Made made;
    const char* step = "";
    const int error = make_certificate(made, &step);
    if (error != 0) {
        const std::uint32_t status = crypto_status_behind(error);
        // On Wine a failure before the certificate exists is a skip. If the certificate was made
        // and only the store step failed, it is a failure there as well.
        if (running_on_wine() && made.certificate == nullptr) {
            skip(report, kKey, "Wine's key storage provider: %s failed (error %d, status 0x%08x)", step, error,
                 static_cast<unsigned>(status));
        } else {
            fail(report, kKey, "%s failed (error %d, status 0x%08x)", step, error, static_cast<unsigned>(status));
        }
        skip(report, kCredentials, "no certificate");
        skip_sessions(report, "no certificate");
        // A late failure still leaves things behind: when the extensions fail, for example, the
        // key has already been generated under its name.
        remove_made(made);
        return;
    }
    pass(report, kKey);
    TlsCredentials* credentials = nullptr;
    const int acquired = tls_acquire_credentials(made.certificate, &credentials);
    if (acquired != 0) {
        fail(report, kCredentials, "error %d, status 0x%08x", acquired,
             static_cast<unsigned>(crypto_status_behind(acquired)));
        skip_sessions(report, "no server credentials");
    } else {
        pass(report, kCredentials);
        check_sessions(report, credentials);
        // Released before remove_made frees the certificate they were acquired with.
        tls_release_credentials(credentials);
    }
    remove_made(made);
}

}  // namespace bw::check
