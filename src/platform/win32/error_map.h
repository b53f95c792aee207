#pragma once
// Shared by every file of the Windows backend: the one place where a Windows
// or socket-library error becomes one of the program's codes
// (platform/errors.h).

namespace bw {

// The program's code for a GetLastError or WSAGetLastError value; 0 stays 0,
// anything unknown is kErrorInternal.
int error_from_windows(unsigned long code);

// The program's code for the calling thread's last Windows error.
int last_windows_error();

}  // namespace bw
