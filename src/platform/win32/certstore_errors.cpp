// The cryptography and security-package calls answer with statuses of their
// own (NTE_, CRYPT_E_, SEC_E_) or HRESULTs that wrap a plain Windows error.
// A wrapped error is unwrapped here; the backend's one map (error_map.cpp)
// turns either into the program's code, so both kinds show the numbers every
// other failure shows.

#include "platform/win32/certstore_win32.h"

#include <winerror.h>

#include "platform/win32/error_map.h"

namespace bw {

namespace {

constexpr unsigned long kWin32Facility = 7;

}  // namespace

int error_from_crypto_status(unsigned long status) {
    // An HRESULT that only wraps a Windows error is read as that error.
    if (status > 0xffffu && HRESULT_FACILITY(status) == kWin32Facility) {
        return error_from_windows(HRESULT_CODE(status));
    }
    return error_from_windows(status);
}

int last_crypto_error() { return error_from_crypto_status(GetLastError()); }

}  // namespace bw
