// The user's store on disk: private folders, the key file, the order in
// which certificates are found, and what a stored certificate still knows.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/certstore.h"
#include "platform/tls.h"
#include "tls/tls_test_peer.h"

namespace bw {
namespace {

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so an
// unwanted special bit also breaks the comparison. If stat fails, the zeroed struct gives mode 0.
unsigned mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, so callers see a missing file as empty
// content.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> subjects_in_store() {
    std::vector<std::string> subjects;
    CertStore* store = nullptr;
    EXPECT_EQ(cert_store_open("MY", &store), 0);
    CertContext* certificate = nullptr;
    // Null starts the walk and each certificate is handed back to get the next one, so the loop
    // frees none itself. The limit of 100 makes a walk that never ends fail a comparison instead
    // of hanging the run.
    for (int i = 0; i < 100 && (certificate = cert_store_next(store, certificate)) != nullptr; ++i) {
        char subject[128] = {};
        cert_subject_text(certificate, subject, sizeof subject);
        subjects.emplace_back(subject);
    }
    cert_store_close(store);
    return subjects;
}

// Opens and closes its own store handle, so later lookups start from a fresh open. The caller
// still owns the certificate and frees it. A failed ASSERT leaves only this helper, not the test
// that called it.
void add_to_store(CertContext* certificate) {
    CertStore* store = nullptr;
    ASSERT_EQ(cert_store_open("MY", &store), 0);
    EXPECT_EQ(cert_store_add(store, certificate), 0);
    cert_store_close(store);
}

TEST(CertStore, KeepsFoldersAndTheKeyPrivateAndReplacesTheKeyWhole) {
    // Must come before any certificate is made: the key file is written below this home folder.
    test::TempHome home;
    CertContext* certificate = test::make_certificate(test::address_of(10, 0, 0, 7), 365);
    ASSERT_NE(certificate, nullptr);
    const std::string data = home.path() + "/.brindleway";
    const std::string key_file = data + "/keys/brindleway_key.pem";
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data + "/keys"), 0700u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    // Read before the second certificate is made, because that one writes a new key to the same
    // path.
    const std::string first_key = read_file(key_file);
    EXPECT_NE(first_key.find("PRIVATE KEY"), std::string::npos);

    CertContext* second = test::make_certificate(test::address_of(10, 0, 0, 7), 365);
    EXPECT_NE(read_file(key_file), first_key);
    EXPECT_EQ(mode_of(key_file), 0600u);
    // Two keys have been written by now, so one remaining entry shows that the second took the
    // place of the first.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data + "/keys")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1) << "no temporary file is left behind";

    add_to_store(second);
    EXPECT_EQ(mode_of(data + "/MY"), 0700u);
    cert_free(certificate);
    cert_free(second);
}

TEST(CertStore, FindsCertificatesInNameOrderSkippingOtherFiles) {
    test::TempHome home;
    CertContext* local = test::make_certificate(test::address_of(10, 0, 0, 7), 365);
    // Its own key name and subject keep this certificate apart from the first, which would
    // otherwise be replaced on adding.
    CertContext* other = test::make_certificate(test::address_of(10, 0, 0, 7), 365, "other_key", "CN=another, O=Acme");
    add_to_store(local);
    add_to_store(other);
    const std::string folder = home.path() + "/.brindleway/MY/";
    // The name sorts before the others, so the walk meets this unreadable file first and has to go
    // on past it. The copy named z_copy.pem sorts last and repeats a subject, which shows that the
    // walk lists files and does not merge equal subjects.
    std::ofstream(folder + "0_broken.pem") << "-----BEGIN CERTIFICATE-----\nnot base64\n";
    std::ofstream(folder + "notes.txt") << "ignored";
    std::filesystem::copy_file(folder + "brindleway_localhost.pem", folder + "z_copy.pem");

    // The order differs from the order of adding: the local certificate went in first but is found
    // after "another".
    const std::vector<std::string> expected = {"another, Acme", "brindleway_localhost", "brindleway_localhost"};
    EXPECT_EQ(subjects_in_store(), expected);
    cert_free(local);
    cert_free(other);
}

TEST(CertStore, AddingReplacesTheCertificateOfTheSameSubject) {
    test::TempHome home;
    // Minus ten days makes this certificate already expired. Both use the default subject, so the
    // second add must leave only the valid one.
    CertContext* old_one = test::make_certificate(test::address_of(192, 168, 1, 20), -10);
    CertContext* new_one = test::make_certificate(test::address_of(192, 168, 1, 21), 365);
    add_to_store(old_one);
    add_to_store(new_one);
    ASSERT_EQ(subjects_in_store().size(), 1u);

    CertStore* store = nullptr;
    ASSERT_EQ(cert_store_open("MY", &store), 0);
    CertContext* found = cert_store_next(store, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(cert_names_ip_address(found, test::address_of(192, 168, 1, 21)), 1);
    EXPECT_EQ(cert_names_ip_address(found, test::address_of(192, 168, 1, 20)), 0);
    EXPECT_EQ(cert_not_after(found), cert_not_after(new_one));
    // The certificate was made for 365 days; asking for more than 364 leaves a day of slack for
    // the time the test takes.
    EXPECT_GT(cert_not_after(found), unix_time_now() + 364 * 86400LL);

    // The stored certificate still knows its key, so it can serve.
    TlsCredentials* credentials = nullptr;
    EXPECT_EQ(tls_acquire_credentials(found, &credentials), 0);
    tls_release_credentials(credentials);
    // The walk stopped at its first certificate instead of running to null, so this one has to be
    // freed here.
    cert_free(found);
    cert_store_close(store);
    cert_free(old_one);
    cert_free(new_one);
}

TEST(CertStore, ReportsAStoreThatCannotBeMadeAndAMissingKey) {
    test::TempHome home;
    // A plain file under the folder's name blocks its creation, so both the store and the key
    // provider must report an error.
    std::ofstream(home.path() + "/.brindleway") << "a file where the folder belongs";
    CertStore* store = nullptr;
    EXPECT_NE(cert_store_open("MY", &store), 0);
    EXPECT_EQ(store, nullptr);
    KeyProvider* provider = nullptr;
    EXPECT_NE(key_provider_open(&provider), 0);

    // With the blocking file gone the certificate can be made. Its key is then deleted while the
    // certificate stays in memory, so the failure comes from the key lookup alone.
    std::filesystem::remove(home.path() + "/.brindleway");
    CertContext* certificate = test::make_certificate(test::address_of(10, 0, 0, 7), 365);
    std::filesystem::remove(home.path() + "/.brindleway/keys/brindleway_key.pem");
    TlsCredentials* credentials = nullptr;
    EXPECT_EQ(tls_acquire_credentials(certificate, &credentials), 2);  // file not found
    EXPECT_EQ(credentials, nullptr);
    cert_free(certificate);
}

}  // namespace
}  // namespace bw
