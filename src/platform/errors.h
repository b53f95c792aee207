#pragma once
// The program's own error codes. Every backend maps its OS errors onto these
// in one function, so the numbers the console shows are the same on every
// platform. They follow the Windows numbering, so a Windows backend passes
// its codes through unchanged.

namespace bw {

enum ErrorCode : int {
    kErrorNone = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorNotReady = 21,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorSharingViolation = 32,
    kErrorHandleDiskFull = 39,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorDiskFull = 112,
    kErrorInsufficientBuffer = 122,
    kErrorInvalidName = 123,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorNoData = 232,
    kErrorDirectory = 267,
    kErrorNotFound = 1168,
    kErrorInvalidHandle = 6,
    kErrorNoMoreFiles = 18,
    kErrorIoDevice = 1117,
    kErrorInternal = 1359,
    // Socket errors, in the socket library's numbering.
    kSocketInterrupted = 10004,
    kSocketBadHandle = 10009,
    kSocketAccessDenied = 10013,
    kSocketFault = 10014,
    kSocketInvalidArgument = 10022,
    kSocketTooManyOpen = 10024,
    kSocketWouldBlock = 10035,
    kSocketNotSocket = 10038,
    kSocketAddressFamily = 10047,
    kSocketAddressInUse = 10048,
    kSocketAddressNotAvailable = 10049,
    kSocketNetworkDown = 10050,
    kSocketNetworkUnreachable = 10051,
    kSocketConnectionAborted = 10053,
    kSocketConnectionReset = 10054,
    kSocketNoBuffers = 10055,
    kSocketNotConnected = 10057,
    kSocketShutdown = 10058,
    kSocketTimedOut = 10060,
    kSocketConnectionRefused = 10061,
    kSocketHostUnreachable = 10065,
};

}  // namespace bw
