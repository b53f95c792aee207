// The user's system stores through the program's calls: a store of the
// test's own (removed at the end) for adding, the store's order and the
// replacement by subject; the personal store "MY" only opened and read.

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "certstore_test_key.h"
#include "platform/certstore.h"
#include "platform/errors.h"

namespace bw {
namespace {

using test::address_of;
using test::kDay;
using test::TestKey;

// Gives each test an empty system store of the current user, named after the process, and removes
// it afterwards. The helpers add, contents and platform_order each open and close a handle of
// their own, so a test reads back what was really stored and not the state of one open handle.
// contents lists through the program's calls and platform_order through CryptoAPI, which lets the
// two be compared. The personal store is tested outside the fixture and nothing is added to it.
class ScratchStore : public ::testing::Test {
protected:
    // Removing first clears what an interrupted run with the same process id may have left.
    ScratchStore() : name_("bw_test_store_" + std::to_string(GetCurrentProcessId())) { remove(); }
    ~ScratchStore() override { remove(); }

    const char* name() const { return name_.c_str(); }

    // The first open after remove also has to create the store. On failure the expectation is
    // recorded and the caller gets null.
    CertStore* open() {
        CertStore* store = nullptr;
        EXPECT_EQ(cert_store_open(name(), &store), 0);
        return store;
    }

    // A failed ASSERT leaves only this helper; the calling test goes on.
    void add(CertContext* certificate) {
        CertStore* store = open();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(cert_store_add(store, certificate), 0);
        cert_store_close(store);
    }

    // Each stored certificate as "subject address-check", in the store's order.
    std::vector<std::string> contents(std::uint32_t address) {
        std::vector<std::string> found;
        CertStore* store = open();
        CertContext* certificate = nullptr;
        // Each call takes the previous context and gives the next, with null at the end. The limit
        // of 100 stops an enumeration that would never end.
        for (int i = 0; i < 100 && (certificate = cert_store_next(store, certificate)) != nullptr; ++i) {
            char subject[128] = {};
            cert_subject_text(certificate, subject, sizeof subject);
            found.push_back(std::string(subject) + " " + std::to_string(cert_names_ip_address(certificate, address)));
        }
        cert_store_close(store);
        return found;
    }

    // The order CryptoAPI itself gives, on a handle of the test's own.
    std::vector<std::string> platform_order() {
        std::vector<std::string> subjects;
        const std::wstring wide(name_.begin(), name_.end());
        // Opens only an existing store, so a missing one yields an empty list and is not created
        // by looking.
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                         CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG, wide.c_str());
        PCCERT_CONTEXT next = nullptr;
        // CertEnumCertificatesInStore frees the context passed in, so running to null leaves none
        // to free.
        while (store != nullptr && (next = CertEnumCertificatesInStore(store, next)) != nullptr) {
            char subject[128] = {};
            CertGetNameStringA(next, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, subject, sizeof subject);
            subjects.emplace_back(subject);
        }
        if (store != nullptr) CertCloseStore(store, 0);
        return subjects;
    }

private:
    void remove() {
        const std::wstring wide(name_.begin(), name_.end());
        // The result is ignored because the store may not exist yet.
        CertUnregisterSystemStore(wide.c_str(), CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_DELETE_FLAG);
    }

    std::string name_;
};

TEST_F(ScratchStore, KeepsWhatIsAddedAndGivesItInTheStoresOwnOrder) {
    TestKey key(L"order");
    ASSERT_TRUE(key.ready());
    const std::uint32_t address = address_of(10, 0, 0, 7);
    // Added in neither alphabetical nor reverse order; the expected order is taken from the
    // platform and not written down here.
    for (const char* subject : {"CN=zulu", "CN=alpha", "CN=mike"}) {
        CertContext* certificate = test::make_certificate(key, address, 365 * kDay, subject);
        ASSERT_NE(certificate, nullptr);
        add(certificate);
        // Freed before the store is read, so the store must hold the certificate on its own.
        cert_free(certificate);
    }
    const std::vector<std::string> stored = contents(address);
    ASSERT_EQ(stored.size(), 3u);
    const std::vector<std::string> order = platform_order();
    ASSERT_EQ(order.size(), 3u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(stored[i], order[i] + " 1");
    }
}

TEST_F(ScratchStore, AddingReplacesTheCertificatesOfTheSameSubjectAndKeepsTheKeyNamed) {
    TestKey key(L"replace");
    ASSERT_TRUE(key.ready());
    const std::uint32_t old_address = address_of(192, 168, 1, 20);
    const std::uint32_t new_address = address_of(192, 168, 1, 21);
    // This one and renewed share the default subject and differ in address and end of validity;
    // the third has a subject of its own and must survive.
    CertContext* expired = test::make_certificate(key, old_address, -kDay);
    CertContext* other = test::make_certificate(key, old_address, 365 * kDay, "CN=another");
    CertContext* renewed = test::make_certificate(key, new_address, 365 * kDay);
    ASSERT_NE(expired, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(renewed, nullptr);
    add(expired);
    add(other);
    add(renewed);
    add(renewed);  // the same certificate twice is stored once

    // Four adds leave two entries. Checked against the new address, the renewed certificate reads
    // 1, while the expired one would have read 0.
    const std::vector<std::string> stored = contents(new_address);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(std::find(stored.begin(), stored.end(), "brindleway_localhost 1"), stored.end());
    EXPECT_NE(std::find(stored.begin(), stored.end(), "another 0"), stored.end());

    // Read back from the store, the certificate still names its key, so it can serve.
    CertStore* store = open();
    CertContext* found = nullptr;
    // Leaving the loop by break keeps the found context, which the test must then free itself.
    while ((found = cert_store_next(store, found)) != nullptr) {
        char subject[128] = {};
        cert_subject_text(found, subject, sizeof subject);
        if (std::string(subject) == "brindleway_localhost") break;
    }
    cert_store_close(store);  // the context outlives the store
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(cert_not_after(found), cert_not_after(renewed));
    EXPECT_EQ(cert_has_usable_key(found), 1);
    cert_free(found);
    cert_free(expired);
    cert_free(other);
    cert_free(renewed);
}

TEST_F(ScratchStore, CertificatesWhoseSubjectReadsAsNothingAreNotReplacedByEachOther) {
    TestKey key(L"nameless");
    ASSERT_TRUE(key.ready());
    const std::uint32_t address = address_of(10, 0, 0, 7);
    // A common name that is present but empty. The two validities differ, 365 and 300 days, so
    // these are two certificates and not one added twice.
    CertContext* first = test::make_certificate(key, address, 365 * kDay, "CN=\"\"");
    CertContext* second = test::make_certificate(key, address, 300 * kDay, "CN=\"\"");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Starts with a letter so that an empty result shows the call wrote it.
    char subject[16] = {'x'};
    cert_subject_text(first, subject, sizeof subject);
    ASSERT_STREQ(subject, "");
    add(first);
    add(second);
    EXPECT_EQ(contents(address), (std::vector<std::string>{" 1", " 1"}));
    cert_free(first);
    cert_free(second);
}

TEST(CertStore, OpensTheUsersPersonalStoreAndRefusesAnUnusableName) {
    CertStore* store = nullptr;
    ASSERT_EQ(cert_store_open("MY", &store), 0);
    ASSERT_NE(store, nullptr);
    CertContext* certificate = nullptr;
    // Only walks the store, whose contents depend on the user. Ending on null shows that the walk
    // finished within 1000 steps; an empty store passes too.
    for (int i = 0; i < 1000 && (certificate = cert_store_next(store, certificate)) != nullptr; ++i) {
    }
    EXPECT_EQ(certificate, nullptr);
    cert_store_close(store);

    // The pointer still held the closed store, so the null check shows that a refusal resets it.
    EXPECT_EQ(cert_store_open("", &store), kErrorInvalidName);
    EXPECT_EQ(store, nullptr);
    // The bytes FF and FE never occur in UTF-8, so this name cannot be converted.
    EXPECT_EQ(cert_store_open("\xff\xfe", &store), kErrorInvalidName);
    EXPECT_EQ(cert_store_add(nullptr, nullptr), kErrorInvalidParameter);
}

}  // namespace
}  // namespace bw
