// The server certificate: reused from the user's store while it is valid for
// this address, otherwise made anew (key, name, extensions, signature) and
// stored for the next run.

#include <cstdio>
#include <cstring>

#include "console/activity.h"
#include "console/activity_board.h"
#include "console/messages.h"
#include "platform/clock.h"
#include "tls/server_certificate.h"

namespace bw {
namespace {

constexpr char kSubjectAltNameOid[] = "2.5.29.17";
constexpr char kExtendedKeyUsageOid[] = "2.5.29.37";

// The plain service is already serving: the message takes the next free row
// of the activity area, as the connections' messages do. Where the code
// stands for several system statuses, the status follows it.
int fail(MessageId id, int error) {
    const std::uint32_t status = crypto_status_behind(error);
    if (status == 0) {
        show_activity_message(id, static_cast<long long>(error));
    } else {
        char text[32] = {};
        std::snprintf(text, sizeof text, " [status 0x%08x]", static_cast<unsigned>(status));
        show_activity_message(id, static_cast<long long>(error), text);
    }
    fatal_wait();
    return -1;
}

int fail_releasing(MessageId id, int error, ServerCertificate& made) {
    key_free(made.key);
    key_provider_free(made.provider);
    made.key = nullptr;
    made.provider = nullptr;
    return fail(id, error);
}

CertContext* find_own_certificate(CertStore* store) {
    CertContext* certificate = nullptr;
    while ((certificate = cert_store_next(store, certificate)) != nullptr) {
        char subject[128] = {};
        cert_subject_text(certificate, subject, sizeof subject);
        if (std::strcmp(subject, kCertificateName) == 0) {
            return certificate;
        }
    }
    return nullptr;
}

// A certificate is renewed at start-up once fewer than 30 days are left,
// rather than refused by browsers on some day of a long run. One for another
// address, or one whose key is gone, is replaced the same way.
constexpr std::int64_t kRenewBeforeEndSeconds = 30 * 86400LL;

bool still_serves(const CertContext* certificate, std::uint32_t address) {
    return cert_not_after(certificate) >= unix_time_now() + kRenewBeforeEndSeconds &&
           cert_names_ip_address(certificate, address) == 1 && cert_has_usable_key(certificate) == 1;
}

// Valid from a day back: a phone whose clock runs behind would otherwise
// call a certificate made a minute ago "not yet valid".
constexpr std::int64_t kValidBeforeNowSeconds = 86400;

int create_certificate(CertStore* store, std::uint32_t address, ServerCertificate& made, void (*note_creation)()) {
    note_creation();
    int error = key_provider_open(&made.provider);
    if (error != 0) {
        return fail(kMsgOpenStorageProvider, error);
    }
    error = key_create_persisted(made.provider, kPersistedKeyName, &made.key);
    if (error != 0) {
        return fail_releasing(kMsgCreatePersistedKey, error, made);
    }
    error = key_finalize(made.key);
    if (error != 0) {
        return fail_releasing(kMsgFinalizeKey, error, made);
    }
    EncodedBlob subject;
    error = cert_encode_name(kCertificateSubject, subject);
    if (error != 0) {
        return fail_releasing(kMsgCertStrToName, error, made);
    }
    EncodedBlob alt_name;
    error = cert_encode_ip_alt_name(address, alt_name);
    EncodedBlob key_usage;
    if (error == 0) {
        error = cert_encode_server_auth_usage(key_usage);
    }
    if (error != 0) {
        return fail_releasing(kMsgEncodeObject, error, made);
    }
    // Phones refuse a server certificate that does not say it is one.
    const CertExtension extensions[] = {
        {kSubjectAltNameOid, true, &alt_name},
        {kExtendedKeyUsageOid, false, &key_usage},
    };
    const CivilTime start = utc_time(unix_time_now() - kValidBeforeNowSeconds);
    error = cert_create_self_signed(made.key, subject, start, certificate_end(start), extensions, 2, &made.certificate);
    if (error != 0) {
        return fail_releasing(kMsgCreateSelfSign, error, made);
    }
    error = cert_store_add(store, made.certificate);
    if (error != 0) {
        cert_free(made.certificate);
        made.certificate = nullptr;
        return fail_releasing(kMsgAddCertificate, error, made);
    }
    return 0;
}

}  // namespace

int provision_certificate(std::uint32_t address, ServerCertificate& result, void (*note_creation)()) {
    result = ServerCertificate{};
    CertStore* store = nullptr;
    const int error = cert_store_open(kCertificateStoreName, &store);
    if (error != 0) {
        return fail(kMsgOpenStore, error);
    }
    CertContext* found = find_own_certificate(store);
    int outcome = 0;
    if (found != nullptr && still_serves(found, address)) {
        result.certificate = found;
    } else {
        cert_free(found);
        outcome = create_certificate(store, address, result, note_creation);
    }
    cert_store_close(store);
    return outcome;
}

int acquire_server_credentials(ServerCertificate& certificate, TlsCredentials** credentials) {
    const int error = tls_acquire_credentials(certificate.certificate, credentials);
    if (error == 0) {
        return 0;
    }
    release_server_certificate(certificate);
    return fail(kMsgAcquireCredentials, error);
}

// 29 February has no twin the next year: such a certificate ends on the 28th.
CivilTime certificate_end(const CivilTime& start) {
    CivilTime end = start;
    end.year += 1;
    if (end.month == 2 && end.day == 29) {
        end.day = 28;
    }
    return end;
}

void release_server_certificate(ServerCertificate& certificate) {
    cert_free(certificate.certificate);
    key_free(certificate.key);
    key_provider_free(certificate.provider);
    certificate = ServerCertificate{};
}

}  // namespace bw
