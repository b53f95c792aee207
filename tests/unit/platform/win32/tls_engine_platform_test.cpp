// The engine against the platform's own Schannel, for the calls it runs.
// Wine 8 has no server side (AcceptSecurityContext answers
// SEC_E_UNSUPPORTED_FUNCTION), so a client context of its Schannel, made by
// the first InitializeSecurityContextW call, stands in for a session where
// a context is needed: QueryContextAttributesW, DecryptMessage,
// EncryptMessage, ApplyControlToken and DeleteSecurityContext then run for
// real. The hello that call makes is a real client hello for the server side.

#include <gtest/gtest.h>

#include <vector>

#include "certstore_test_key.h"
#include "platform/certstore.h"
#include "platform/tls.h"
#include "platform/win32/tls_engine.h"

namespace bw {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PlatformSchannel : public ::testing::Test {
protected:
    PlatformSchannel() {
        SCHANNEL_CRED description{};
        description.dwVersion = SCHANNEL_CRED_VERSION;
        description.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        TimeStamp expiry{};
        if (AcquireCredentialsHandleW(nullptr, const_cast<LPWSTR>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                      &description, nullptr, nullptr, &client_credentials_, &expiry) != SEC_E_OK) {
            return;
        }
        have_credentials_ = true;
        SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc tokens{SECBUFFER_VERSION, 1, &token};
        unsigned long attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &client_credentials_, nullptr, const_cast<SEC_WCHAR*>(L"10.0.0.7"),
            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_CONFIDENTIALITY, 0, 0, nullptr, 0, &client_context_,
            &tokens, &attributes, &expiry);
        if (status == SEC_I_CONTINUE_NEEDED && token.pvBuffer != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(token.pvBuffer);
            hello_.assign(bytes, bytes + token.cbBuffer);
            have_context_ = true;
        }
        if (token.pvBuffer != nullptr) FreeContextBuffer(token.pvBuffer);
    }
    ~PlatformSchannel() override {
        if (have_context_) DeleteSecurityContext(&client_context_);
        if (have_credentials_) FreeCredentialsHandle(&client_credentials_);
    }

    // The client context as the engine's session, released by the engine.
    TlsContext* session() {
        auto* context = new TlsContext;
        context->handle = client_context_;
        context->has_handle = true;
        context->credentials = &client_credentials_;
        have_context_ = false;
        return context;
    }

    CredHandle client_credentials_{};
    CtxtHandle client_context_{};
    bool have_credentials_ = false;
    bool have_context_ = false;
    Bytes hello_;
};

TEST_F(PlatformSchannel, TheServerHandshakeRunsOnARealClientHelloOrItsRefusalIsPassedOn) {
    ASSERT_TRUE(have_context_);
    ASSERT_GT(hello_.size(), kTlsRecordHeaderSize);
    EXPECT_EQ(hello_[0], 22) << "a handshake record";

    test::TestKey key(L"handshake");
    ASSERT_TRUE(key.ready());
    CertContext* certificate = test::make_certificate(key, test::address_of(10, 0, 0, 7), 365 * test::kDay);
    ASSERT_NE(certificate, nullptr);
    TlsCredentials* credentials = nullptr;
    ASSERT_EQ(tls_acquire_credentials(certificate, &credentials), 0);

    TlsContext* context = nullptr;
    std::size_t consumed = 99;
    const std::uint32_t status = tls_accept_step(credentials, &context, hello_.data(), hello_.size(), &consumed);
    Bytes reply(8192);
    reply.resize(tls_take_output(context, reply.data(), reply.size()));
    if (test::running_on_wine()) {
        EXPECT_EQ(status, kTlsUnsupportedFunction);
        EXPECT_EQ(consumed, 0u);
        EXPECT_TRUE(reply.empty());
    } else {
        EXPECT_EQ(status, kTlsContinueNeeded);
        EXPECT_EQ(consumed, hello_.size());
        ASSERT_GT(reply.size(), kTlsRecordHeaderSize);
        EXPECT_EQ(reply[0], 22) << "the server's hello";
    }
    tls_context_free(context);
    tls_release_credentials(credentials);
    cert_free(certificate);
}

TEST_F(PlatformSchannel, RecordCallsOnARealContextGiveThePackagesCountsAndStatuses) {
    ASSERT_TRUE(have_context_);
    TlsContext* context = session();

    // 20 bytes of a record of 5 + 40: the package counts what is missing.
    Bytes partial = {23, 3, 3, 0, 40};
    partial.resize(20, 0x42);
    const TlsDecryptResult decrypted = tls_decrypt(context, partial.data(), partial.size());
    EXPECT_EQ(decrypted.status, kTlsIncompleteMessage);
    EXPECT_EQ(decrypted.missing, 25u);

    // Encrypting before the handshake is over: the package's refusal, unchanged.
    SecPkgContext_StreamSizes sizes{};
    ASSERT_EQ(QueryContextAttributesW(&context->handle, SECPKG_ATTR_STREAM_SIZES, &sizes), SEC_E_OK);
    Bytes out(64 + sizes.cbHeader + sizes.cbTrailer);
    Bytes direct = out;
    SecBuffer buffers[4] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, direct.data()},
        {10, SECBUFFER_DATA, direct.data() + sizes.cbHeader},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, direct.data() + sizes.cbHeader + 10},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc set{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS refusal = EncryptMessage(&context->handle, 0, &set, 0);
    std::size_t length = 99;
    const std::uint8_t data[10] = {};
    EXPECT_EQ(tls_encrypt(context, data, sizeof data, out.data(), out.size(), &length),
              static_cast<std::uint32_t>(refusal));
    EXPECT_NE(refusal, SEC_E_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(context->sizes_known);
    EXPECT_EQ(context->sizes.cbMaximumMessage, sizes.cbMaximumMessage);

    // The shutdown token is taken; the last step is the server's, which Wine lacks.
    const std::uint32_t shutdown = tls_shutdown_token(context);
    if (test::running_on_wine()) {
        EXPECT_EQ(shutdown, kTlsUnsupportedFunction);
    }
    tls_context_free(context);
}

}  // namespace
}  // namespace bw
