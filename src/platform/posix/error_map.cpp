/*
 * Folds the many errno values into the program's smaller set of codes through one switch that
 * keeps no state. The mapping is lossy: several errno values share a code, so a caller that must
 * tell them apart has to test errno first, as file_rename_new does before falling back to a link.
 */
#include "platform/posix/error_map.h"

#include <cerrno>

#include "platform/errors.h"

namespace bw {

// Where Linux folds two names into one value, only one of them can be a case.
static_assert(EWOULDBLOCK == EAGAIN);
static_assert(EOPNOTSUPP == ENOTSUP);
// Some Linux architectures give these two different values; the build then stops here, rather than
// letting EDEADLOCK slip into the default case.
static_assert(EDEADLOCK == EDEADLK);

// Takes the value as an argument and never reads errno, so it also serves calls that return their
// error, such as getpwuid_r. Save errno before any cleanup call that could overwrite it.
int error_from_errno(int error_number) {
    switch (error_number) {
    case 0: return kErrorNone;
    case ENOENT: return kErrorFileNotFound;
    // Only a path component that is not a folder lands here; a missing parent folder gives ENOENT
    // and so kErrorFileNotFound.
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE: return kErrorTooManyOpenFiles;
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES: return kErrorAccessDenied;
    case EPERM: return kErrorAccessDenied;
    case EROFS: return kErrorAccessDenied;
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EIO: return kErrorIoDevice;
    case ENXIO: return kErrorNotReady;
    case ENODEV: return kErrorNotReady;
    case EBUSY: return kErrorSharingViolation;
    case ETXTBSY: return kErrorSharingViolation;
    case EDEADLK: return kErrorSharingViolation;
    case ENOLCK: return kErrorSharingViolation;
    case ENOSPC: return kErrorDiskFull;
    case EDQUOT: return kErrorDiskFull;
    case EFBIG: return kErrorHandleDiskFull;
    case ENOSYS: return kErrorNotSupported;
    // Also catches EOPNOTSUPP, the same value, so a socket's unsupported operation gets this
    // general code.
    case ENOTSUP: return kErrorNotSupported;
    case EXDEV: return kErrorNotSupported;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case EFAULT: return kErrorInvalidParameter;
    // getcwd reports a short buffer this way, which matches what copy_out returns for one.
    case ERANGE: return kErrorInsufficientBuffer;
    case EOVERFLOW: return kErrorInsufficientBuffer;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    // Besides link cycles, this is a symbolic link refused by O_NOFOLLOW in file_open_write.
    case ELOOP: return kErrorInvalidName;
    case EILSEQ: return kErrorInvalidName;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EMLINK: return kErrorNotSupported;
    // The program writes to no pipe: a broken pipe is a socket whose peer is gone.
    case EPIPE: return kSocketConnectionReset;
    case EINTR: return kSocketInterrupted;
    case ENOTSOCK: return kSocketNotSocket;
    case EAFNOSUPPORT: return kSocketAddressFamily;
    case EPROTONOSUPPORT: return kSocketAddressFamily;
    case EPROTOTYPE: return kSocketInvalidArgument;
    case ENOPROTOOPT: return kSocketInvalidArgument;
    case EDESTADDRREQ: return kSocketInvalidArgument;
    case EISCONN: return kSocketInvalidArgument;
    case EADDRINUSE: return kSocketAddressInUse;
    case EADDRNOTAVAIL: return kSocketAddressNotAvailable;
    case ENETDOWN: return kSocketNetworkDown;
    case ENETUNREACH: return kSocketNetworkUnreachable;
    case ENETRESET: return kSocketConnectionReset;
    case ECONNABORTED: return kSocketConnectionAborted;
    case ECONNRESET: return kSocketConnectionReset;
    case ENOBUFS: return kSocketNoBuffers;
    case ENOTCONN: return kSocketNotConnected;
    case ESHUTDOWN: return kSocketShutdown;
    case ETIMEDOUT: return kSocketTimedOut;
    // Sockets block, so "try again" only comes back when a receive timeout ran out.
    case EAGAIN: return kSocketTimedOut;
    case ECONNREFUSED: return kSocketConnectionRefused;
    case EHOSTUNREACH: return kSocketHostUnreachable;
    case EHOSTDOWN: return kSocketHostUnreachable;
    default: return kErrorInternal;
    }
}

}  // namespace bw
