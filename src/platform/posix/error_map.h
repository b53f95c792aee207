#pragma once
// Shared by every file of the POSIX backend: the one place where an errno
// value becomes one of the program's codes (platform/errors.h).

namespace bw {

// The program's code for an errno value; 0 stays 0, anything unknown is
// kErrorInternal.
int error_from_errno(int error_number);

}  // namespace bw
