// What the engine asks Schannel for when it acquires the server credentials:
// the fields of the description it passes, read by a stand-in for
// AcquireCredentialsHandleW, for a Windows build with and without a TLS 1.3
// server, and which status is reported when both forms are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"
#include "platform/win32/tls_engine.h"

namespace bw {
namespace {

// Records what each credentials call was given, so that a test can compare it with what it
// expects. The fixture puts acquire() and release() into the engine's table of SSPI calls;
// acquire() then appends one entry to g_asked per call and takes its status from the front of
// g_answers. Both lists are globals because the table holds plain function pointers, which carry
// no state of their own. A test queues its answers first, then calls
// acquire_credentials_for_build, then reads g_asked.
struct Asked {
    unsigned long version = 0;
    DWORD flags = 0;
    DWORD disabled_protocols = 0;
    DWORD enabled_protocols = 0;
    std::vector<std::string> disabled_crypto;  // "<usage>:<algorithm>[/<chaining mode>]"
};

std::vector<Asked> g_asked;
// Used up from the front, one per call; once the list is empty, acquire() answers SEC_E_OK.
std::vector<SECURITY_STATUS> g_answers;

std::string narrow(const UNICODE_STRING& text) {
    std::string out;
    // Length counts bytes, not characters, and the text need not end in a null: "RSA" has a Length
    // of 6 and takes three turns with two-byte characters. The cast keeps the low byte, enough for
    // ASCII algorithm names.
    for (USHORT i = 0; i < text.Length / sizeof(wchar_t); ++i) out.push_back(static_cast<char>(text.Buffer[i]));
    return out;
}

SECURITY_STATUS SEC_ENTRY acquire(LPWSTR, LPWSTR package, unsigned long use, void*, void* description,
                                  SEC_GET_KEY_FN, void*, PCredHandle handle, PTimeStamp) {
    Asked asked;
    EXPECT_STREQ(package, UNISP_NAME_W);
    EXPECT_EQ(use, static_cast<unsigned long>(SECPKG_CRED_INBOUND));
    // Both forms of the description begin with a DWORD version, so it can be read before the type
    // is known, and it then decides which cast is valid.
    asked.version = *static_cast<DWORD*>(description);
    if (asked.version == SCH_CREDENTIALS_VERSION) {
        const auto* current = static_cast<const SCH_CREDENTIALS*>(description);
        asked.flags = current->dwFlags;
        EXPECT_EQ(current->cCreds, 1u);
        EXPECT_EQ(current->cTlsParameters, 1u);
        const TLS_PARAMETERS& parameters = current->pTlsParameters[0];
        asked.disabled_protocols = parameters.grbitDisabledProtocols;
        for (DWORD i = 0; i < parameters.cDisabledCrypto; ++i) {
            const CRYPTO_SETTINGS& setting = parameters.pDisabledCrypto[i];
            std::string entry = std::to_string(setting.eAlgorithmUsage) + ":" + narrow(setting.strCngAlgId);
            for (DWORD m = 0; m < setting.cChainingModes; ++m) entry += "/" + narrow(setting.rgstrChainingModes[m]);
            asked.disabled_crypto.push_back(entry);
        }
    } else {
        const auto* older = static_cast<const SCHANNEL_CRED*>(description);
        asked.flags = older->dwFlags;
        asked.enabled_protocols = older->grbitEnabledProtocols;
    }
    // Stored before the answer is chosen, so refused calls are counted too and a fallback shows up
    // as a second entry.
    g_asked.push_back(asked);
    const SECURITY_STATUS answer = g_answers.empty() ? SEC_E_OK : g_answers.front();
    if (!g_answers.empty()) g_answers.erase(g_answers.begin());
    // Written on success alone; a refused call leaves the caller's handle as it was.
    if (answer == SEC_E_OK) *handle = CredHandle{0xC4, 0xED};
    return answer;
}

SECURITY_STATUS SEC_ENTRY release(PCredHandle) { return SEC_E_OK; }

class TlsCredentialsAsked : public ::testing::Test {
protected:
    TlsCredentialsAsked() {
        sspi_calls().acquire_credentials_handle = &acquire;
        sspi_calls().free_credentials_handle = &release;
        certificate_.context = reinterpret_cast<PCCERT_CONTEXT>(&certificate_);  // never read by the stand-in
        g_asked.clear();
        g_answers.clear();
    }
    // The table outlives the fixture, so the real calls must go back in before other tests of the
    // same process use it.
    ~TlsCredentialsAsked() override { sspi_calls() = windows_sspi_calls(); }

    CertContext certificate_;
};

// Plain ints, so that std::to_string gives the same digits as acquire() writes in front of the
// colon.
constexpr int kKeyExchange = TlsParametersCngAlgUsageKeyExchange;
constexpr int kCipher = TlsParametersCngAlgUsageCipher;

TEST_F(TlsCredentialsAsked, OnlyEcdheWithAeadAndTls13WhereTheBuildServesIt) {
    struct Row {
        DWORD build;
        bool tls13;
    } rows[] = {{17763, false}, {19045, false}, {20348, true}, {22631, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.build);
        // Each row expects exactly one call, so the entry of the row before has to go first.
        g_asked.clear();
        TlsCredentials* credentials = nullptr;
        ASSERT_EQ(acquire_credentials_for_build(&certificate_, row.build, &credentials), kErrorNone);
        tls_release_credentials(credentials);
        ASSERT_EQ(g_asked.size(), 1u) << "the newer form is taken";
        const Asked& asked = g_asked[0];
        EXPECT_EQ(asked.version, static_cast<unsigned long>(SCH_CREDENTIALS_VERSION));
        EXPECT_NE(asked.flags & SCH_USE_STRONG_CRYPTO, 0u);
        EXPECT_EQ(asked.disabled_protocols & SP_PROT_TLS1_2_SERVER, 0u) << "TLS 1.2 stays on";
        // A clear bit means the protocol stays on: build 19045 must have the bit set, build 20348
        // must have it clear.
        EXPECT_EQ((asked.disabled_protocols & SP_PROT_TLS1_3_SERVER) == 0, row.tls13);
        EXPECT_NE(asked.disabled_protocols & SP_PROT_TLS1_1_SERVER, 0u);
        EXPECT_NE(asked.disabled_protocols & SP_PROT_TLS1_0_SERVER, 0u);
        const std::vector<std::string> expected = {
            std::to_string(kKeyExchange) + ":RSA",
            std::to_string(kKeyExchange) + ":DH",
            std::to_string(kCipher) + ":AES/ChainingModeCBC",
            std::to_string(kCipher) + ":3DES",
        };
        // Compares the order as well as the entries.
        EXPECT_EQ(asked.disabled_crypto, expected);
    }
}

TEST_F(TlsCredentialsAsked, AWindowsWithoutTheNewerFormGetsTls12WithStrongCryptoAndTheFirstRefusalIsReported) {
    g_answers = {SEC_E_UNKNOWN_CREDENTIALS, SEC_E_OK};
    TlsCredentials* credentials = nullptr;
    ASSERT_EQ(acquire_credentials_for_build(&certificate_, 17134, &credentials), kErrorNone);
    tls_release_credentials(credentials);
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[1].version, static_cast<unsigned long>(SCHANNEL_CRED_VERSION));
    EXPECT_EQ(g_asked[1].enabled_protocols, static_cast<DWORD>(SP_PROT_TLS1_2_SERVER));
    EXPECT_NE(g_asked[1].flags & SCH_USE_STRONG_CRYPTO, 0u);

    // Both refused: the first status tells why, not the fallback's.
    g_asked.clear();
    // Two different statuses, so the result shows which of the refusals was passed on.
    g_answers = {SEC_E_NO_CREDENTIALS, SEC_E_INTERNAL_ERROR};
    // Still holds the released pointer from above; without the reset the null check below would
    // prove nothing.
    credentials = nullptr;
    EXPECT_EQ(acquire_credentials_for_build(&certificate_, 22631, &credentials),
              error_from_crypto_status(static_cast<unsigned long>(SEC_E_NO_CREDENTIALS)));
    EXPECT_EQ(credentials, nullptr);
    EXPECT_EQ(g_asked.size(), 2u);
}

}  // namespace
}  // namespace bw
