// The user's persisted keys, in the Microsoft Software Key Storage Provider
// (CNG): a named RSA key that outlives the program and replaces a key of the
// same name when it is finalised.

#include <string>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"
#include "platform/win32/wide_text.h"

namespace bw {

int key_provider_open(KeyProvider** provider) {
    *provider = nullptr;
    NCRYPT_PROV_HANDLE handle = 0;
    const SECURITY_STATUS status = NCryptOpenStorageProvider(&handle, MS_KEY_STORAGE_PROVIDER, 0);
    if (status != ERROR_SUCCESS) {
        return error_from_crypto_status(static_cast<unsigned long>(status));
    }
    *provider = new KeyProvider{handle};
    return kErrorNone;
}

void key_provider_free(KeyProvider* provider) {
    if (provider == nullptr) {
        return;
    }
    NCryptFreeObject(provider->handle);
    delete provider;
}

int key_create_persisted(KeyProvider* provider, const char* name, PersistedKey** key) {
    *key = nullptr;
    if (provider == nullptr || provider->handle == 0) {
        return kErrorInvalidHandle;
    }
    std::wstring wide;
    if (name == nullptr || !wide_from_utf8(name, wide) || wide.empty() || wide.size() >= PersistedKey{}.name.size()) {
        return kErrorInvalidName;
    }
    NCRYPT_KEY_HANDLE handle = 0;
    SECURITY_STATUS status = NCryptCreatePersistedKey(provider->handle, &handle, NCRYPT_RSA_ALGORITHM, wide.c_str(),
                                                      kLegacyKeySpec, NCRYPT_OVERWRITE_KEY_FLAG);
    if (status != ERROR_SUCCESS) {
        return error_from_crypto_status(static_cast<unsigned long>(status));
    }
    // Named rather than left to the provider, whose default has been shorter
    // on older systems than what browsers accept.
    DWORD bits = kKeyLengthBits;
    status = NCryptSetProperty(handle, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits), sizeof bits,
                               NCRYPT_SILENT_FLAG);
    if (status != ERROR_SUCCESS) {
        NCryptFreeObject(handle);
        return error_from_crypto_status(static_cast<unsigned long>(status));
    }
    auto* made = new PersistedKey;
    made->handle = handle;
    wide.copy(made->name.data(), wide.size());
    *key = made;
    return kErrorNone;
}

int key_finalize(PersistedKey* key) {
    if (key == nullptr || key->handle == 0) {
        return kErrorInvalidHandle;
    }
    // Silent: the secure service's thread has no window to ask the user from.
    const SECURITY_STATUS status = NCryptFinalizeKey(key->handle, NCRYPT_SILENT_FLAG);
    if (status != ERROR_SUCCESS) {
        return error_from_crypto_status(static_cast<unsigned long>(status));
    }
    return kErrorNone;
}

void key_free(PersistedKey* key) {
    if (key == nullptr) {
        return;
    }
    if (key->handle != 0) {
        NCryptFreeObject(key->handle);
    }
    delete key;
}

}  // namespace bw
