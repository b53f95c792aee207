// The current user's system certificate stores ("MY" is the personal one):
// opened through CryptoAPI, walked in the store's own order, and added to so
// that one certificate per subject stays, as the program keeps one
// certificate of its own.
//
// A user's system store is a collection whose one physical store is the
// registry (HKCU\Software\Microsoft\SystemCertificates\<name>); the registry
// store is opened directly. Windows shows both the same, but Wine deletes
// nothing through the collection, so an expired certificate would stay.

#include <cstring>
#include <string>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"
#include "platform/win32/wide_text.h"

namespace bw {
namespace {

// More certificates of one subject than the program ever leaves behind.
constexpr int kStaleCopiesMax = 64;

bool same_encoding(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
    return a->cbCertEncoded == b->cbCertEncoded &&
           std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

bool same_subject_text(PCCERT_CONTEXT a, const char* subject) {
    CertContext wrapped{a};
    char text[256] = {};
    cert_subject_text(&wrapped, text, sizeof text);
    return std::strcmp(text, subject) == 0;
}

// Another certificate whose subject reads as the given one, or nullptr.
PCCERT_CONTEXT find_stale_copy(HCERTSTORE store, PCCERT_CONTEXT kept, const char* subject) {
    PCCERT_CONTEXT next = nullptr;
    while ((next = CertEnumCertificatesInStore(store, next)) != nullptr) {
        if (!same_encoding(next, kept) && same_subject_text(next, subject)) {
            return next;
        }
    }
    return nullptr;
}

}  // namespace

int cert_store_open(const char* name, CertStore** store) {
    *store = nullptr;
    std::wstring wide;
    if (name == nullptr || !wide_from_utf8(name, wide) || wide.empty()) {
        return kErrorInvalidName;
    }
    // A store of the user's that does not exist yet is made on opening.
    HCERTSTORE handle =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, wide.c_str());
    if (handle == nullptr) {
        return last_crypto_error();
    }
    *store = new CertStore{handle};
    return kErrorNone;
}

void cert_store_close(CertStore* store) {
    if (store == nullptr) {
        return;
    }
    // Contexts taken from the store keep it alive until they are freed.
    CertCloseStore(store->handle, 0);
    delete store;
}

CertContext* cert_store_next(CertStore* store, CertContext* previous) {
    PCCERT_CONTEXT after = nullptr;
    if (previous != nullptr) {
        after = previous->context;
        delete previous;
    }
    if (store == nullptr) {
        CertFreeCertificateContext(after);
        return nullptr;
    }
    // The enumeration releases the context it continues from.
    PCCERT_CONTEXT next = CertEnumCertificatesInStore(store->handle, after);
    return next == nullptr ? nullptr : new CertContext{next};
}

int cert_store_add(CertStore* store, const CertContext* certificate) {
    if (store == nullptr || certificate == nullptr || certificate->context == nullptr) {
        return kErrorInvalidParameter;
    }
    // The properties go with it, the key-provider information among them.
    PCCERT_CONTEXT stored = nullptr;
    if (!CertAddCertificateContextToStore(store->handle, certificate->context, CERT_STORE_ADD_REPLACE_EXISTING,
                                          &stored)) {
        return last_crypto_error();
    }
    // The store itself replaces only the same certificate; older ones of the
    // same subject go only once the new one is safely in.
    char subject[256] = {};
    cert_subject_text(certificate, subject, sizeof subject);
    // A subject that reads as nothing names no certificate in particular:
    // nothing else goes.
    for (int i = 0; subject[0] != '\0' && i < kStaleCopiesMax; ++i) {
        PCCERT_CONTEXT stale = find_stale_copy(store->handle, stored, subject);
        if (stale == nullptr) {
            break;
        }
        // Deleting releases the context it is given.
        if (!CertDeleteCertificateFromStore(stale)) {
            const int error = last_crypto_error();
            CertFreeCertificateContext(stored);
            return error;
        }
    }
    CertFreeCertificateContext(stored);
    return kErrorNone;
}

}  // namespace bw
