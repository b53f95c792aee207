/*
 * Binds the engine's call table to the system's SSPI functions and keeps one changeable copy for
 * the process.
 */
#include "platform/win32/tls_engine.h"

namespace bw {

SspiCalls windows_sspi_calls() {
    // Filled by position, so the order must follow the fields of SspiCalls.
    return SspiCalls{
        &::AcquireCredentialsHandleW, &::FreeCredentialsHandle,
        &::AcceptSecurityContext,   &::DecryptMessage,    &::EncryptMessage,         &::QueryContextAttributesW,
        &::ApplyControlToken,       &::FreeContextBuffer, &::DeleteSecurityContext,
    };
}

SspiCalls& sspi_calls() {
    // Filled on the first call only; later changes through the reference last.
    static SspiCalls calls = windows_sspi_calls();
    return calls;
}

}  // namespace bw
