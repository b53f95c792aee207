/*
 * Turns the numbers that Win32, Winsock, cryptography and security-package calls fail with into
 * the program's own error codes. One switch does the work and keeps no state; last_windows_error
 * feeds it the calling thread's last error, while a status that a call returns directly has to be
 * passed in by its caller. Several Windows codes can share one result, so the original number
 * cannot be recovered from it. winsock2.h comes before windows.h, which could otherwise bring in
 * the older winsock.h with clashing declarations.
 */
#include "platform/win32/error_map.h"

#include <winsock2.h>
#include <windows.h>
#include <winerror.h>

#include "platform/errors.h"

namespace bw {

// The program's codes follow the Windows numbering, so most cases give their
// own number back; they are still listed, so that a code the console shows is
// always one the program knows.
int error_from_windows(unsigned long code) {
    // The order of the cases does not matter, but each number may appear only once: a second macro
    // with the same value, such as WSA_OPERATION_ABORTED beside ERROR_OPERATION_ABORTED (both
    // 995), does not compile.
    switch (code) {
    case ERROR_SUCCESS: return kErrorNone;
    case ERROR_INVALID_FUNCTION: return kErrorInvalidFunction;
    case ERROR_FILE_NOT_FOUND: return kErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND: return kErrorPathNotFound;
    // A missing drive, share or device reads as a missing path: ERROR_INVALID_DRIVE (15) and
    // ERROR_PATH_NOT_FOUND (3) give the same result.
    case ERROR_INVALID_DRIVE: return kErrorPathNotFound;
    case ERROR_BAD_NETPATH: return kErrorPathNotFound;
    case ERROR_DEV_NOT_EXIST: return kErrorPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kErrorTooManyOpenFiles;
    case ERROR_ACCESS_DENIED: return kErrorAccessDenied;
    case ERROR_WRITE_PROTECT: return kErrorAccessDenied;
    // A file marked for deletion while a handle to it is still open refuses new opens with this
    // code.
    case ERROR_DELETE_PENDING: return kErrorAccessDenied;
    case ERROR_CANNOT_MAKE: return kErrorAccessDenied;
    case ERROR_INVALID_HANDLE: return kErrorInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY: return kErrorNotEnoughMemory;
    case ERROR_OUTOFMEMORY: return kErrorNotEnoughMemory;
    // Keeps its own code because it is how a directory listing ends, which a caller has to tell
    // from a failed one.
    case ERROR_NO_MORE_FILES: return kErrorNoMoreFiles;
    case ERROR_NOT_READY: return kErrorNotReady;
    case ERROR_WRITE_FAULT: return kErrorWriteFault;
    case ERROR_READ_FAULT: return kErrorReadFault;
    case ERROR_CRC: return kErrorIoDevice;
    case ERROR_SEEK: return kErrorIoDevice;
    case ERROR_SECTOR_NOT_FOUND: return kErrorIoDevice;
    case ERROR_GEN_FAILURE: return kErrorIoDevice;
    case ERROR_IO_DEVICE: return kErrorIoDevice;
    case ERROR_SHARING_VIOLATION: return kErrorSharingViolation;
    case ERROR_LOCK_VIOLATION: return kErrorSharingViolation;
    case ERROR_BUSY: return kErrorSharingViolation;
    case ERROR_PATH_BUSY: return kErrorSharingViolation;
    // Kept apart from kErrorDiskFull below, so a check for a full disk has to look for both codes.
    case ERROR_HANDLE_DISK_FULL: return kErrorHandleDiskFull;
    case ERROR_NOT_SUPPORTED: return kErrorNotSupported;
    case ERROR_CALL_NOT_IMPLEMENTED: return kErrorNotSupported;
    case ERROR_FILE_EXISTS: return kErrorFileExists;
    case ERROR_INVALID_PARAMETER: return kErrorInvalidParameter;
    case ERROR_BROKEN_PIPE: return kErrorBrokenPipe;
    case ERROR_DISK_FULL: return kErrorDiskFull;
    case ERROR_INSUFFICIENT_BUFFER: return kErrorInsufficientBuffer;
    // Some calls, such as those of the IP Helper library, use this code for a buffer that is too
    // small, hence the same result as ERROR_INSUFFICIENT_BUFFER.
    case ERROR_BUFFER_OVERFLOW: return kErrorInsufficientBuffer;
    case ERROR_MORE_DATA: return kErrorInsufficientBuffer;
    case ERROR_INVALID_NAME: return kErrorInvalidName;
    case ERROR_BAD_PATHNAME: return kErrorInvalidName;
    case ERROR_NO_UNICODE_TRANSLATION: return kErrorInvalidName;
    case ERROR_CANT_RESOLVE_FILENAME: return kErrorInvalidName;
    case ERROR_DIR_NOT_EMPTY: return kErrorDirNotEmpty;
    // Creating a directory that exists gives this code, while CreateFileW with CREATE_NEW gives
    // ERROR_FILE_EXISTS; the two stay distinct here.
    case ERROR_ALREADY_EXISTS: return kErrorAlreadyExists;
    case ERROR_FILENAME_EXCED_RANGE: return kErrorFilenameTooLong;
    case ERROR_NO_DATA: return kErrorNoData;
    case ERROR_DIRECTORY: return kErrorDirectory;
    case ERROR_NOT_FOUND: return kErrorNotFound;
    case ERROR_NO_SUCH_USER: return kErrorNotFound;
    case ERROR_INTERNAL_ERROR: return kErrorInternal;
    case WSAEINTR: return kSocketInterrupted;
    case WSAEBADF: return kSocketBadHandle;
    case WSAEACCES: return kSocketAccessDenied;
    case WSAEFAULT: return kSocketFault;
    case WSAEINVAL: return kSocketInvalidArgument;
    case WSAEMFILE: return kSocketTooManyOpen;
    case WSAEPROCLIM: return kSocketTooManyOpen;
    // A non-blocking connect under way gives WSAEWOULDBLOCK, and a repeated one can give
    // WSAEALREADY; with one result for all three, a caller has a single code to test before it
    // waits.
    case WSAEWOULDBLOCK: return kSocketWouldBlock;
    case WSAEINPROGRESS: return kSocketWouldBlock;
    case WSAEALREADY: return kSocketWouldBlock;
    case WSAENOTSOCK: return kSocketNotSocket;
    case WSAEDESTADDRREQ: return kSocketInvalidArgument;
    case WSAEMSGSIZE: return kSocketInvalidArgument;
    case WSAEPROTOTYPE: return kSocketInvalidArgument;
    case WSAENOPROTOOPT: return kSocketInvalidArgument;
    case WSAEISCONN: return kSocketInvalidArgument;
    case WSAEOPNOTSUPP: return kSocketInvalidArgument;
    case WSAEPROTONOSUPPORT: return kSocketAddressFamily;
    case WSAESOCKTNOSUPPORT: return kSocketAddressFamily;
    case WSAEPFNOSUPPORT: return kSocketAddressFamily;
    case WSAEAFNOSUPPORT: return kSocketAddressFamily;
    case WSAEADDRINUSE: return kSocketAddressInUse;
    case WSAEADDRNOTAVAIL: return kSocketAddressNotAvailable;
    case WSAENETDOWN: return kSocketNetworkDown;
    case WSAENETUNREACH: return kSocketNetworkUnreachable;
    case WSAENETRESET: return kSocketConnectionReset;
    case WSAECONNABORTED: return kSocketConnectionAborted;
    case WSAECONNRESET: return kSocketConnectionReset;
    // The other side's orderly shutdown, where Winsock reports it as an error, is not told apart
    // from a reset.
    case WSAEDISCON: return kSocketConnectionReset;
    case WSAENOBUFS: return kSocketNoBuffers;
    case WSAENOTCONN: return kSocketNotConnected;
    case WSAESHUTDOWN: return kSocketShutdown;
    case WSAETIMEDOUT: return kSocketTimedOut;
    case WSAECONNREFUSED: return kSocketConnectionRefused;
    case WSAEHOSTDOWN: return kSocketHostUnreachable;
    case WSAEHOSTUNREACH: return kSocketHostUnreachable;
    // What an overlapped socket call (the file sender's TransmitFile) ends
    // with when the connection goes, or is ended, under it.
    case ERROR_NETNAME_DELETED: return kSocketConnectionReset;
    case ERROR_CONNECTION_ABORTED: return kSocketConnectionAborted;
    // The number is not tied to sockets: cancelled overlapped file or pipe I/O ends with it too
    // and gets the same socket code.
    case ERROR_OPERATION_ABORTED: return kSocketConnectionAborted;
    // Winsock start-up failures give general codes, not kSocket ones, so a check for socket codes
    // alone does not catch them. WSANOTINITIALISED means that WSAStartup has not succeeded yet.
    case WSASYSNOTREADY: return kErrorNotReady;
    case WSANOTINITIALISED: return kErrorNotReady;
    case WSAVERNOTSUPPORTED: return kErrorNotSupported;
    // The statuses of the cryptography and security-package calls (NTE_,
    // CRYPT_E_, SEC_E_, HRESULTs) that are left as the last error.
    case static_cast<unsigned long>(NTE_NO_MEMORY): return kErrorNotEnoughMemory;
    // The casts are needed because these macros are signed and negative, and a case label may not
    // narrow a negative constant to unsigned long. The bits stay the same: NTE_BAD_FLAGS is
    // matched as 0x80090009.
    case static_cast<unsigned long>(SEC_E_INSUFFICIENT_MEMORY): return kErrorNotEnoughMemory;
    case static_cast<unsigned long>(NTE_INVALID_PARAMETER): return kErrorInvalidParameter;
    case static_cast<unsigned long>(NTE_BAD_FLAGS): return kErrorInvalidParameter;
    case static_cast<unsigned long>(NTE_BAD_DATA): return kErrorInvalidParameter;
    case static_cast<unsigned long>(SEC_E_INVALID_PARAMETER): return kErrorInvalidParameter;
    case static_cast<unsigned long>(NTE_INVALID_HANDLE): return kErrorInvalidHandle;
    case static_cast<unsigned long>(SEC_E_INVALID_HANDLE): return kErrorInvalidHandle;
    case static_cast<unsigned long>(NTE_NOT_SUPPORTED): return kErrorNotSupported;
    case static_cast<unsigned long>(NTE_BAD_ALGID): return kErrorNotSupported;
    case static_cast<unsigned long>(SEC_E_UNSUPPORTED_FUNCTION): return kErrorNotSupported;
    case static_cast<unsigned long>(SEC_E_SECPKG_NOT_FOUND): return kErrorNotSupported;
    // A general COM status, not one of the cryptography calls. A Win32 code wrapped in an HRESULT
    // is not unwrapped: 0x80070005 does not reach the ERROR_ACCESS_DENIED (5) case but the
    // default.
    case static_cast<unsigned long>(E_NOTIMPL): return kErrorNotSupported;
    case static_cast<unsigned long>(NTE_BUFFER_TOO_SMALL): return kErrorInsufficientBuffer;
    case static_cast<unsigned long>(SEC_E_BUFFER_TOO_SMALL): return kErrorInsufficientBuffer;
    case static_cast<unsigned long>(NTE_EXISTS): return kErrorAlreadyExists;
    case static_cast<unsigned long>(CRYPT_E_EXISTS): return kErrorAlreadyExists;
    // A key container that does not exist ends here, so a caller can take kErrorNotFound as the
    // sign to create one.
    case static_cast<unsigned long>(NTE_BAD_KEYSET): return kErrorNotFound;
    case static_cast<unsigned long>(NTE_KEYSET_NOT_DEF): return kErrorNotFound;
    case static_cast<unsigned long>(NTE_NO_KEY): return kErrorNotFound;
    case static_cast<unsigned long>(NTE_NOT_FOUND): return kErrorNotFound;
    case static_cast<unsigned long>(CRYPT_E_NOT_FOUND): return kErrorNotFound;
    case static_cast<unsigned long>(CRYPT_E_NO_KEY_PROPERTY): return kErrorNotFound;
    case static_cast<unsigned long>(SEC_E_NO_CREDENTIALS): return kErrorNotFound;
    case static_cast<unsigned long>(SEC_E_UNKNOWN_CREDENTIALS): return kErrorNotFound;
    case static_cast<unsigned long>(NTE_PERM): return kErrorAccessDenied;
    case static_cast<unsigned long>(SEC_E_NOT_OWNER): return kErrorAccessDenied;
    // The NTSTATUS values the next-generation cryptography calls (BCrypt) return.
    case STATUS_NO_MEMORY: return kErrorNotEnoughMemory;
    // These macros are already unsigned in the Windows headers, so they need no cast. BCrypt
    // returns its status rather than setting the last error, so the caller hands it to
    // error_from_windows itself.
    case STATUS_INVALID_PARAMETER: return kErrorInvalidParameter;
    case STATUS_INVALID_HANDLE: return kErrorInvalidHandle;
    // Any unlisted number ends here, the same as ERROR_INTERNAL_ERROR. ERROR_IO_PENDING (997) is
    // one, so a caller with overlapped I/O has to test for it before mapping the code.
    default: return kErrorInternal;
    }
}

// Call it straight after the call that failed and on the same thread, since a later Windows call
// may overwrite the last error. It does not check that anything failed: a last error of 0 gives
// kErrorNone.
int last_windows_error() { return error_from_windows(GetLastError()); }

}  // namespace bw
