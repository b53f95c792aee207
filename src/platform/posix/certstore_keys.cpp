// The user's persisted keys on POSIX: one unencrypted PEM file per key in the
// key folder, readable by the user alone, replaced in one step.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/posix/certstore_files.h"
#include "platform/posix/certstore_posix.h"
#include "platform/posix/error_map.h"

namespace bw {
namespace {

constexpr char kKeyFolder[] = "keys";
constexpr std::size_t kKeyFileMax = 16 * 1024;

bool key_file_name(const char* name, char* out, std::size_t capacity) {
    const int written = std::snprintf(out, capacity, "%s.pem", name);
    return written > 0 && static_cast<std::size_t>(written) < capacity;
}

}  // namespace

// Takes the oldest error in the thread's queue and drops the rest, so that they are not mistaken
// for the cause of a later failure. With an empty queue the code is 0, which falls through to
// kErrorInternal: the result is still an error.
int error_from_openssl() {
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    // A system error carries errno as its reason, so it gets the same mapping as a failed file
    // call.
    if (ERR_SYSTEM_ERROR(error)) {
        return error_from_errno(ERR_GET_REASON(error));
    }
    switch (ERR_GET_REASON(error)) {
    case ERR_R_MALLOC_FAILURE: return kErrorNotEnoughMemory;
    case ERR_R_PASSED_NULL_PARAMETER: return kErrorInvalidParameter;
    case ERR_R_PASSED_INVALID_ARGUMENT: return kErrorInvalidParameter;
    case ERR_R_UNSUPPORTED: return kErrorNotSupported;
    case ERR_R_DISABLED: return kErrorNotSupported;
    default: return kErrorInternal;
    }
}

// The name becomes part of a path, so "../x" must fail, which it does at its first dot. The length
// has to leave room for the terminator in PersistedKey's name. A null name is not allowed.
bool is_valid_key_name(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= sizeof(PersistedKey{}.name)) {
        return false;
    }
    for (const char* at = name; *at != '\0'; ++at) {
        const char c = *at;
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// The caller owns the returned key and frees it with EVP_PKEY_free; null comes with *error set.
EVP_PKEY* certstore_load_key(const char* name, int* error) {
    if (!is_valid_key_name(name)) {
        *error = kErrorInvalidName;
        return nullptr;
    }
    char folder[kStorePathSize] = {};
    char file_name[80] = {};
    char path[kStorePathSize + 80] = {};
    *error = store_folder(kKeyFolder, folder, sizeof folder);
    if (*error != kErrorNone) {
        return nullptr;
    }
    key_file_name(name, file_name, sizeof file_name);
    std::snprintf(path, sizeof path, "%s/%s", folder, file_name);
    // On the heap: a connection's thread has a small stack, and a buffer of
    // every thread's own would cost each of them its size.
    const auto buffer = std::make_unique<std::array<char, kKeyFileMax>>();
    char* contents = buffer->data();
    const long length = read_small_file(path, contents, buffer->size(), error);
    if (length < 0) {
        return nullptr;
    }
    BIO* source = BIO_new_mem_buf(contents, static_cast<int>(length));
    EVP_PKEY* key = source != nullptr ? PEM_read_bio_PrivateKey(source, nullptr, nullptr, nullptr) : nullptr;
    // BIO_new_mem_buf reads contents in place without a copy, so the BIO is released before the
    // buffer is wiped.
    BIO_free(source);
    // The buffer holds the private key in clear text. A plain memset just before the memory is
    // freed could be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(contents, static_cast<std::size_t>(length));
    if (key == nullptr) {
        *error = error_from_openssl();
    }
    return key;
}

int key_provider_open(KeyProvider** provider) {
    *provider = nullptr;
    auto* opened = new KeyProvider;
    const int result = store_folder(kKeyFolder, opened->folder.data(), opened->folder.size());
    if (result != kErrorNone) {
        delete opened;
        return result;
    }
    *provider = opened;
    return kErrorNone;
}

void key_provider_free(KeyProvider* provider) { delete provider; }

// The first of two steps: it prepares an RSA generator, but no key exists and no file is written
// until key_finalize. The caller releases the result with key_free, whether or not it was
// finalized.
int key_create_persisted(KeyProvider* provider, const char* name, PersistedKey** key) {
    *key = nullptr;
    if (provider == nullptr) {
        return kErrorInvalidHandle;
    }
    if (!is_valid_key_name(name)) {
        return kErrorInvalidName;
    }
    EVP_PKEY_CTX* generator = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (generator == nullptr || EVP_PKEY_keygen_init(generator) != 1) {
        // EVP_PKEY_CTX_free accepts null, so one branch serves both failures.
        EVP_PKEY_CTX_free(generator);
        return error_from_openssl();
    }
    auto* made = new PersistedKey;
    made->folder = provider->folder;
    std::snprintf(made->name.data(), made->name.size(), "%s", name);
    made->generator = generator;
    *key = made;
    return kErrorNone;
}

// The second step generates the key and writes its file. A set key->key marks the generation as
// done, so calling again gives kErrorInvalidHandle instead of a different key under the same name.
int key_finalize(PersistedKey* key) {
    if (key == nullptr || key->generator == nullptr || key->key != nullptr) {
        return kErrorInvalidHandle;
    }
    if (EVP_PKEY_generate(key->generator, &key->key) != 1) {
        return error_from_openssl();
    }
    BIO* text = BIO_new(BIO_s_mem());
    if (text == nullptr || PEM_write_bio_PrivateKey(text, key->key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        BIO_free(text);
        return error_from_openssl();
    }
    char file_name[80] = {};
    key_file_name(key->name.data(), file_name, sizeof file_name);
    char* bytes = nullptr;
    // bytes points into the BIO's own memory, so both the writing and the wiping must come before
    // BIO_free.
    const long length = BIO_get_mem_data(text, &bytes);
    const int result = write_file_atomically(key->folder.data(), file_name, bytes, static_cast<std::size_t>(length));
    OPENSSL_cleanse(bytes, static_cast<std::size_t>(length));
    BIO_free(text);
    return result;
}

// Works at either step: before key_finalize key->key is null, which EVP_PKEY_free accepts.
void key_free(PersistedKey* key) {
    if (key == nullptr) {
        return;
    }
    EVP_PKEY_CTX_free(key->generator);
    EVP_PKEY_free(key->key);
    delete key;
}

}  // namespace bw
