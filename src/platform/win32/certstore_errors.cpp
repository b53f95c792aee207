// The cryptography and security-package calls answer with statuses of their
// own (NTE_, CRYPT_E_, SEC_E_) and leave either those or plain Windows errors
// behind as the last error. Each status is read here as the Windows error
// that means the same, and the backend's one map (error_map.cpp) turns that
// into the program's code, so both kinds show the numbers every other
// failure shows.

#include "platform/win32/certstore_win32.h"

#include <winerror.h>

#include "platform/win32/error_map.h"

namespace bw {
namespace {

constexpr unsigned long kWin32Facility = 7;

unsigned long windows_error_for(unsigned long status) {
    switch (status) {
    case static_cast<unsigned long>(NTE_NO_MEMORY): return ERROR_NOT_ENOUGH_MEMORY;
    case static_cast<unsigned long>(SEC_E_INSUFFICIENT_MEMORY): return ERROR_NOT_ENOUGH_MEMORY;
    case static_cast<unsigned long>(NTE_INVALID_PARAMETER): return ERROR_INVALID_PARAMETER;
    case static_cast<unsigned long>(NTE_BAD_FLAGS): return ERROR_INVALID_PARAMETER;
    case static_cast<unsigned long>(NTE_BAD_DATA): return ERROR_INVALID_PARAMETER;
    case static_cast<unsigned long>(SEC_E_INVALID_PARAMETER): return ERROR_INVALID_PARAMETER;
    case static_cast<unsigned long>(NTE_INVALID_HANDLE): return ERROR_INVALID_HANDLE;
    case static_cast<unsigned long>(SEC_E_INVALID_HANDLE): return ERROR_INVALID_HANDLE;
    case static_cast<unsigned long>(NTE_NOT_SUPPORTED): return ERROR_NOT_SUPPORTED;
    case static_cast<unsigned long>(NTE_BAD_ALGID): return ERROR_NOT_SUPPORTED;
    case static_cast<unsigned long>(SEC_E_UNSUPPORTED_FUNCTION): return ERROR_NOT_SUPPORTED;
    case static_cast<unsigned long>(SEC_E_SECPKG_NOT_FOUND): return ERROR_NOT_SUPPORTED;
    case static_cast<unsigned long>(E_NOTIMPL): return ERROR_NOT_SUPPORTED;
    case static_cast<unsigned long>(NTE_BUFFER_TOO_SMALL): return ERROR_INSUFFICIENT_BUFFER;
    case static_cast<unsigned long>(SEC_E_BUFFER_TOO_SMALL): return ERROR_INSUFFICIENT_BUFFER;
    case static_cast<unsigned long>(NTE_EXISTS): return ERROR_ALREADY_EXISTS;
    case static_cast<unsigned long>(CRYPT_E_EXISTS): return ERROR_ALREADY_EXISTS;
    case static_cast<unsigned long>(NTE_BAD_KEYSET): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(NTE_KEYSET_NOT_DEF): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(NTE_NO_KEY): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(NTE_NOT_FOUND): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(CRYPT_E_NOT_FOUND): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(CRYPT_E_NO_KEY_PROPERTY): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(SEC_E_NO_CREDENTIALS): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(SEC_E_UNKNOWN_CREDENTIALS): return ERROR_NOT_FOUND;
    case static_cast<unsigned long>(NTE_PERM): return ERROR_ACCESS_DENIED;
    case static_cast<unsigned long>(SEC_E_NOT_OWNER): return ERROR_ACCESS_DENIED;
    default: return ERROR_INTERNAL_ERROR;
    }
}

}  // namespace

int error_from_crypto_status(unsigned long status) {
    // Plain Windows errors, and HRESULTs that only wrap one, need no reading.
    if (status <= 0xffffu) {
        return error_from_windows(status);
    }
    if (HRESULT_FACILITY(status) == kWin32Facility) {
        return error_from_windows(HRESULT_CODE(status));
    }
    return error_from_windows(windows_error_for(status));
}

int last_crypto_error() { return error_from_crypto_status(GetLastError()); }

}  // namespace bw
