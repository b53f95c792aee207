// The statuses of the cryptography and security-package calls, read as the
// program's codes, so the console shows the numbers every other failure shows.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"

namespace bw {
namespace {

TEST(CertStoreErrors, CryptoStatusesTakeTheProgramCodeOfTheirMeaning) {
    const struct {
        unsigned long status;
        int program;
    } rows[] = {
        {0, kErrorNone},
        // Plain Windows errors, as crypt32 often leaves them, and HRESULTs wrapping one.
        {ERROR_MORE_DATA, kErrorInsufficientBuffer},
        {ERROR_FILE_NOT_FOUND, kErrorFileNotFound},
        {static_cast<unsigned long>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), kErrorAccessDenied},
        {static_cast<unsigned long>(E_INVALIDARG), kErrorInvalidParameter},
        {static_cast<unsigned long>(E_OUTOFMEMORY), kErrorNotEnoughMemory},
        // Key storage.
        {static_cast<unsigned long>(NTE_NO_MEMORY), kErrorNotEnoughMemory},
        {static_cast<unsigned long>(NTE_BAD_KEYSET), kErrorNotFound},
        {static_cast<unsigned long>(NTE_NOT_FOUND), kErrorNotFound},
        {static_cast<unsigned long>(NTE_EXISTS), kErrorAlreadyExists},
        {static_cast<unsigned long>(NTE_PERM), kErrorAccessDenied},
        {static_cast<unsigned long>(NTE_INVALID_PARAMETER), kErrorInvalidParameter},
        {static_cast<unsigned long>(NTE_NOT_SUPPORTED), kErrorNotSupported},
        {static_cast<unsigned long>(NTE_BUFFER_TOO_SMALL), kErrorInsufficientBuffer},
        // Certificates.
        {static_cast<unsigned long>(CRYPT_E_NOT_FOUND), kErrorNotFound},
        {static_cast<unsigned long>(CRYPT_E_EXISTS), kErrorAlreadyExists},
        {static_cast<unsigned long>(CRYPT_E_NO_KEY_PROPERTY), kErrorNotFound},
        // The security package: a certificate whose key it cannot open, a missing package.
        {static_cast<unsigned long>(SEC_E_NO_CREDENTIALS), kErrorNotFound},
        {static_cast<unsigned long>(SEC_E_UNKNOWN_CREDENTIALS), kErrorNotFound},
        {static_cast<unsigned long>(SEC_E_UNSUPPORTED_FUNCTION), kErrorNotSupported},
        {static_cast<unsigned long>(SEC_E_SECPKG_NOT_FOUND), kErrorNotSupported},
        {static_cast<unsigned long>(SEC_E_INSUFFICIENT_MEMORY), kErrorNotEnoughMemory},
        // Anything else is the program's internal error, never a raw number.
        {static_cast<unsigned long>(CRYPT_E_ASN1_BADTAG), kErrorInternal},
        {static_cast<unsigned long>(SEC_E_ALGORITHM_MISMATCH), kErrorInternal},
        {0xFFFF, kErrorInternal},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_from_crypto_status(row.status), row.program) << std::hex << row.status;
    }
}

TEST(CertStoreErrors, TheLastErrorIsReadTheSameWay) {
    SetLastError(static_cast<DWORD>(NTE_BAD_KEYSET));
    EXPECT_EQ(last_crypto_error(), kErrorNotFound);
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(last_crypto_error(), kErrorInvalidHandle);
}

// Statuses that share a code are told apart on the console: the status
// behind the code a call just returned is shown beside it.
TEST(CertStoreErrors, TheStatusBehindASharedCodeIsKept) {
    const struct {
        unsigned long status;
        std::uint32_t behind;
    } rows[] = {
        {static_cast<unsigned long>(SEC_E_NO_CREDENTIALS), static_cast<std::uint32_t>(SEC_E_NO_CREDENTIALS)},
        {static_cast<unsigned long>(NTE_BAD_KEYSET), static_cast<std::uint32_t>(NTE_BAD_KEYSET)},
        {static_cast<unsigned long>(CRYPT_E_NOT_FOUND), static_cast<std::uint32_t>(CRYPT_E_NOT_FOUND)},
        {ERROR_NOT_FOUND, 0},  // a plain Windows error is its own code
    };
    for (const auto& row : rows) {
        const int code = error_from_crypto_status(row.status);
        EXPECT_EQ(code, kErrorNotFound) << std::hex << row.status;
        EXPECT_EQ(crypto_status_behind(code), row.behind) << std::hex << row.status;
    }
    // A status is only shown beside the code it stands behind.
    error_from_crypto_status(static_cast<unsigned long>(NTE_BAD_KEYSET));
    EXPECT_EQ(crypto_status_behind(kErrorAccessDenied), 0u);
}

}  // namespace
}  // namespace bw
