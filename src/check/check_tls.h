#pragma once
// The self-check's steps on the certificate, the key and the Schannel engine.

#include "check/check_report.h"

namespace bw::check {

// Makes a CNG key and a certificate the way the program makes its own, in a
// throw-away store and under a throw-away key name; acquires the server
// credentials; runs the engine on loopback against a Schannel client: the
// client's hello split at 1460 bytes, 64 KiB each way, close-notify both
// ways, then 200 connections with the process's handles and private bytes
// compared. Removes the certificate, the store and the key.
void check_secure_service(Report& report);

}  // namespace bw::check
