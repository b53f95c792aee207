// Server credentials from the program's certificate: the newer SCH_CREDENTIALS
// form, which can offer TLS 1.3 and name the algorithms to leave out, and the
// older SCHANNEL_CRED form for a Windows that does not know it yet (before
// Windows 10 1809).

#include "platform/win32/tls_engine.h"

#include <bcrypt.h>

#include <cstddef>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"

namespace bw {
namespace {

// The first Windows build whose Schannel serves TLS 1.3 as a server
// (Windows Server 2022, Windows 11); earlier builds that know the flag
// carry a trial version of it.
constexpr DWORD kTls13ServerBuild = 20348;

// Only ECDHE with AEAD ciphers, as the Linux build offers: no RSA or
// finite-field key exchange, no CBC or 3DES. TLS 1.3 suites are all of that
// kind already.
template <std::size_t N>
UNICODE_STRING text_of(const wchar_t (&text)[N]) {
    UNICODE_STRING value{};
    value.Length = static_cast<USHORT>((N - 1) * sizeof(wchar_t));
    value.MaximumLength = value.Length;
    value.Buffer = const_cast<PWSTR>(text);
    return value;
}

struct DisabledCrypto {
    UNICODE_STRING cbc_mode = text_of(BCRYPT_CHAIN_MODE_CBC);
    CRYPTO_SETTINGS settings[4] = {
        {TlsParametersCngAlgUsageKeyExchange, text_of(BCRYPT_RSA_ALGORITHM), 0, nullptr, 0, 0},
        {TlsParametersCngAlgUsageKeyExchange, text_of(BCRYPT_DH_ALGORITHM), 0, nullptr, 0, 0},
        {TlsParametersCngAlgUsageCipher, text_of(BCRYPT_AES_ALGORITHM), 1, &cbc_mode, 0, 0},
        {TlsParametersCngAlgUsageCipher, text_of(BCRYPT_3DES_ALGORITHM), 0, nullptr, 0, 0},
    };
};

SECURITY_STATUS acquire(void* description, CredHandle& handle) {
    TimeStamp expiry{};
    return sspi_calls().acquire_credentials_handle(nullptr, const_cast<LPWSTR>(UNISP_NAME_W), SECPKG_CRED_INBOUND,
                                                   nullptr, description, nullptr, nullptr, &handle, &expiry);
}

}  // namespace

DWORD windows_build_number() {
    // RtlGetVersion tells the truth where GetVersionEx answers what the
    // program's manifest lets it see.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return 0;
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (call == nullptr || call(&version) != 0) return 0;
    return version.dwBuildNumber;
}

int acquire_credentials_for_build(const CertContext* certificate, DWORD build, TlsCredentials** credentials) {
    *credentials = nullptr;
    if (certificate == nullptr || certificate->context == nullptr) {
        return kErrorInvalidParameter;
    }
    PCCERT_CONTEXT chain[] = {certificate->context};
    CredHandle handle{};

    DWORD enabled = SP_PROT_TLS1_2_SERVER;
    if (build >= kTls13ServerBuild) enabled |= SP_PROT_TLS1_3_SERVER;
    DisabledCrypto disabled;
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~enabled;
    parameters.cDisabledCrypto = sizeof disabled.settings / sizeof disabled.settings[0];
    parameters.pDisabledCrypto = disabled.settings;
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = SCH_USE_STRONG_CRYPTO;
    current.cCreds = 1;
    current.paCred = chain;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    const SECURITY_STATUS first = acquire(&current, handle);

    SECURITY_STATUS status = first;
    if (status != SEC_E_OK) {
        // The older form cannot name TLS 1.3 nor a chaining mode; strong
        // crypto still leaves out the weakest.
        SCHANNEL_CRED older{};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.dwFlags = SCH_USE_STRONG_CRYPTO;
        older.cCreds = 1;
        older.paCred = chain;
        older.grbitEnabledProtocols = SP_PROT_TLS1_2_SERVER;
        status = acquire(&older, handle);
    }
    if (status != SEC_E_OK) {
        // The newer form's answer says why: the fallback's is about a form
        // this Windows only half supports.
        return error_from_crypto_status(static_cast<unsigned long>(first));
    }
    *credentials = new TlsCredentials{handle};
    return kErrorNone;
}

int tls_acquire_credentials(const CertContext* certificate, TlsCredentials** credentials) {
    return acquire_credentials_for_build(certificate, windows_build_number(), credentials);
}

void tls_release_credentials(TlsCredentials* credentials) {
    if (credentials == nullptr) {
        return;
    }
    sspi_calls().free_credentials_handle(&credentials->handle);
    delete credentials;
}

}  // namespace bw
