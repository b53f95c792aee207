#pragma once
// What the certificate store shares with the TLS engine of the POSIX
// backend: the shape of a certificate handle, the loading of a persisted key
// and the translation of OpenSSL's errors into the program's codes.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>

#include "platform/posix/certstore_files.h"

namespace bw {

struct CertContext {
    X509* certificate = nullptr;
    std::array<char, 64> key_name{};  // empty when the certificate names no persisted key
};

struct KeyProvider {
    std::array<char, kStorePathSize> folder{};  // where the user's keys are kept
};

struct PersistedKey {
    std::array<char, kStorePathSize> folder{};
    std::array<char, 64> name{};
    EVP_PKEY_CTX* generator = nullptr;
    EVP_PKEY* key = nullptr;  // present once finalised
};

// A key name is also a file name: letters, digits, "_" and "-", at most 63.
bool is_valid_key_name(const char* name);

// Reads the user's persisted key of that name. nullptr on failure, with the
// reason in *error.
EVP_PKEY* certstore_load_key(const char* name, int* error);

// The program's code for the oldest OpenSSL error queued on this thread;
// empties the queue. kErrorInternal when the queue holds nothing known.
int error_from_openssl();

}  // namespace bw
