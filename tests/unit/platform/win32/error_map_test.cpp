/*
 * Checks how Windows error numbers become the program's codes. Two tables run through
 * error_from_windows: numbers that must come back unchanged, then numbers that must land on a
 * different code, with kErrorInternal for those that have no match. last_windows_error is checked
 * through the calling thread's last error, which the test sets itself. winsock2.h stands before
 * windows.h, which could otherwise pull in the older winsock.h, whose declarations clash with it.
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/win32/error_map.h"

namespace bw {
namespace {

// The program's codes are the Windows numbers: each comes back as itself, so
// a Windows user sees the number the system gave.
TEST(ErrorMapTest, EveryProgramCodeIsItsOwnWindowsNumber) {
    // A new program code is not picked up by itself: it is checked here only once it is added to
    // this list.
    const ErrorCode codes[] = {
        kErrorNone, kErrorInvalidFunction, kErrorFileNotFound, kErrorPathNotFound, kErrorTooManyOpenFiles,
        kErrorAccessDenied, kErrorNotEnoughMemory, kErrorNotReady, kErrorWriteFault, kErrorReadFault,
        kErrorSharingViolation, kErrorHandleDiskFull, kErrorNotSupported, kErrorFileExists,
        kErrorInvalidParameter, kErrorBrokenPipe, kErrorDiskFull, kErrorInsufficientBuffer, kErrorInvalidName,
        kErrorDirNotEmpty, kErrorAlreadyExists, kErrorFilenameTooLong, kErrorNoData, kErrorDirectory,
        kErrorNotFound, kErrorInvalidHandle, kErrorNoMoreFiles, kErrorIoDevice, kErrorInternal,
        kSocketInterrupted, kSocketBadHandle, kSocketAccessDenied, kSocketFault, kSocketInvalidArgument,
        kSocketTooManyOpen, kSocketWouldBlock, kSocketNotSocket, kSocketAddressFamily, kSocketAddressInUse,
        kSocketAddressNotAvailable, kSocketNetworkDown, kSocketNetworkUnreachable, kSocketConnectionAborted,
        kSocketConnectionReset, kSocketNoBuffers, kSocketNotConnected, kSocketShutdown, kSocketTimedOut,
        kSocketConnectionRefused, kSocketHostUnreachable,
    };
    for (const ErrorCode code : codes) {
        EXPECT_EQ(error_from_windows(static_cast<unsigned long>(code)), code) << code;
    }
}

// Several Windows numbers share one code, so the original number cannot be had back from the
// result: ERROR_MORE_DATA and ERROR_BUFFER_OVERFLOW both give kErrorInsufficientBuffer. The family
// may change too: WSASYSNOTREADY gives a kError code, ERROR_NETNAME_DELETED a kSocket one.
TEST(ErrorMapTest, OtherWindowsErrorsTakeTheNearestProgramCode) {
    // The Windows column is unsigned because values such as STATUS_INVALID_HANDLE, 0xC0000008, do
    // not fit a signed 32-bit long.
    const struct {
        unsigned long windows;
        int program;
    } rows[] = {
        {ERROR_OUTOFMEMORY, kErrorNotEnoughMemory},
        {ERROR_INVALID_DRIVE, kErrorPathNotFound},
        {ERROR_BAD_NETPATH, kErrorPathNotFound},
        {ERROR_WRITE_PROTECT, kErrorAccessDenied},
        {ERROR_DELETE_PENDING, kErrorAccessDenied},
        {ERROR_LOCK_VIOLATION, kErrorSharingViolation},
        {ERROR_CRC, kErrorIoDevice},
        {ERROR_CALL_NOT_IMPLEMENTED, kErrorNotSupported},
        {ERROR_MORE_DATA, kErrorInsufficientBuffer},
        {ERROR_BUFFER_OVERFLOW, kErrorInsufficientBuffer},
        {ERROR_BAD_PATHNAME, kErrorInvalidName},
        {ERROR_NO_UNICODE_TRANSLATION, kErrorInvalidName},
        {ERROR_NO_SUCH_USER, kErrorNotFound},
        {WSAEMSGSIZE, kSocketInvalidArgument},
        {WSAEISCONN, kSocketInvalidArgument},
        {WSAEPROTONOSUPPORT, kSocketAddressFamily},
        {WSAEINPROGRESS, kSocketWouldBlock},
        {WSAENETRESET, kSocketConnectionReset},
        {WSAEDISCON, kSocketConnectionReset},
        {WSAEHOSTDOWN, kSocketHostUnreachable},
        {ERROR_NETNAME_DELETED, kSocketConnectionReset},
        {ERROR_CONNECTION_ABORTED, kSocketConnectionAborted},
        {ERROR_OPERATION_ABORTED, kSocketConnectionAborted},
        {WSAEPROCLIM, kSocketTooManyOpen},
        {WSASYSNOTREADY, kErrorNotReady},
        {WSANOTINITIALISED, kErrorNotReady},
        {WSAVERNOTSUPPORTED, kErrorNotSupported},
        {STATUS_NO_MEMORY, kErrorNotEnoughMemory},
        {STATUS_INVALID_PARAMETER, kErrorInvalidParameter},
        {STATUS_INVALID_HANDLE, kErrorInvalidHandle},
        // Unknown numbers are never shown as they are.
        {ERROR_INVALID_FLAGS, kErrorInternal},
        {WSAHOST_NOT_FOUND, kErrorInternal},
        {0xffffffffu, kErrorInternal},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_from_windows(row.windows), row.program) << row.windows;
    }
}

// Later Windows calls may overwrite the last error, so each read follows its SetLastError
// directly.
TEST(ErrorMapTest, TheLastErrorIsReadAtTheCall) {
    SetLastError(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(last_windows_error(), kErrorSharingViolation);
    // A second value shows that the first result is not remembered: success must now give
    // kErrorNone.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(last_windows_error(), kErrorNone);
}

}  // namespace
}  // namespace bw
