// The cryptography and security-package calls answer with statuses of their
// own (NTE_, CRYPT_E_, SEC_E_) or HRESULTs that wrap a plain Windows error.
// A wrapped error is unwrapped here; the backend's one map (error_map.cpp)
// turns either into the program's code, so both kinds show the numbers every
// other failure shows.

#include "platform/win32/certstore_win32.h"

#include <winerror.h>

#include <cstdint>

#include "platform/win32/error_map.h"

namespace bw {

namespace {

constexpr unsigned long kWin32Facility = 7;

thread_local std::uint32_t t_last_status = 0;

int code_of(unsigned long status) {
    // An HRESULT that only wraps a Windows error is read as that error.
    if (status > 0xffffu && HRESULT_FACILITY(status) == kWin32Facility) {
        return error_from_windows(HRESULT_CODE(status));
    }
    return error_from_windows(status);
}

}  // namespace

std::uint32_t crypto_status_behind(int code) {
    return t_last_status != 0 && code != 0 && code_of(t_last_status) == code ? t_last_status : 0;
}

int error_from_crypto_status(unsigned long status) {
    // A status that is a plain Windows error (below 0x10000) is its own code;
    // kept per thread like the last error, for the console message.
    t_last_status = status > 0xffffu ? static_cast<std::uint32_t>(status) : 0;
    return code_of(status);
}

int last_crypto_error() { return error_from_crypto_status(GetLastError()); }

}  // namespace bw
