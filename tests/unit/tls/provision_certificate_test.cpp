// The server certificate: what a new one carries, when a stored one is
// reused, when it is replaced, and what the secure log says about it.

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/activity_board.h"
#include "log/access_log_sink.h"
#include "log/certificate_log.h"
#include "platform/console.h"
#include "tls/server_certificate.h"
#include "tls/tls_test_peer.h"

namespace bw {
namespace {

using test::screen_row;

// A file that cannot be opened reads as an empty string, so a missing log counts as one without
// lines.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares text with a shape in which 9 stands for any digit, A for a capital
// letter, a for a small letter and + for either sign; other characters stand
// for themselves.
bool has_shape(const std::string& text, const std::string& shape) {
    // Equal lengths are what make shape[i] a valid index in the loop.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "99/Aaa/9999" takes "05/Mar/2025". A placeholder cannot stand for itself, so the a in a
        // literal word such as "Create" lets any small letter through.
        const bool fits = shape[i] == '9'   ? (c >= '0' && c <= '9')
                          : shape[i] == 'A' ? (c >= 'A' && c <= 'Z')
                          : shape[i] == 'a' ? (c >= 'a' && c <= 'z')
                          : shape[i] == '+' ? (c == '+' || c == '-')
                                            : c == shape[i];
        if (!fits) return false;
    }
    return true;
}

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Gives each test its own home folder, secure log and offscreen console. store plants a prepared
// certificate, provision then plays one start of the program, and result_.key together with
// log_lines tells the outcome: a new certificate brings a key and one more line, a reused one
// neither.
class ProvisionCertificate : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();
        log_path_ = home_.path() + "/secure_log.txt";
        set_access_log_file(kServiceSecure, std::fopen(log_path_.c_str(), "a"));
    }
    void TearDown() override {
        release_server_certificate(result_);
        close_access_log(kServiceSecure);
    }

    std::string store_file() const { return home_.path() + "/.brindleway/MY/brindleway_localhost.pem"; }
    // Reads the file with OpenSSL directly instead of through the program's store, so the checks
    // do not lean on the code they test. Null when the file is missing or holds no readable
    // certificate.
    X509Ptr stored_certificate() const {
        std::FILE* file = std::fopen(store_file().c_str(), "r");
        if (file == nullptr) return nullptr;
        X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        return X509Ptr(certificate);
    }
    int log_lines() const {
        const std::string log = read_file(log_path_);
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
    // Releases the previous result first, so a test can call it repeatedly for successive runs; on
    // the first call result_ is still in its initial state. A failed ASSERT leaves only this
    // method, and the test itself goes on.
    void provision(std::uint32_t address) {
        release_server_certificate(result_);
        ASSERT_EQ(provision_certificate(address, result_, log_certificate_creation), 0);
        ASSERT_NE(result_.certificate, nullptr);
    }
    // Takes over the certificate and frees it once it has been added, so callers can pass a
    // freshly made one straight in.
    void store(CertContext* certificate) {
        CertStore* opened = nullptr;
        ASSERT_EQ(cert_store_open("MY", &opened), 0);
        EXPECT_EQ(cert_store_add(opened, certificate), 0);
        cert_store_close(opened);
        cert_free(certificate);
    }

    test::TempHome home_;
    std::string log_path_;
    ServerCertificate result_;
    const std::uint32_t address_ = test::address_of(192, 168, 1, 20);
};

TEST_F(ProvisionCertificate, FirstRunMakesTheCertificateTheKeyAndOneLogLine) {
    // Taken before the certificate is made, as the lower bound for its start time below.
    const std::int64_t before = unix_time_now();
    provision(address_);
    EXPECT_NE(result_.provider, nullptr);
    EXPECT_NE(result_.key, nullptr);
    EXPECT_EQ(std::filesystem::status(home_.path() + "/.brindleway/keys/brindleway_key.pem").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string log = read_file(log_path_);
    EXPECT_TRUE(has_shape(log, "99/Aaa/9999:99:99:99 +9999 -- Create certificate or replace existing one\n")) << log;

    const X509Ptr certificate = stored_certificate();
    ASSERT_NE(certificate, nullptr);
    char name[128] = {};
    X509_NAME_oneline(X509_get_subject_name(certificate.get()), name, sizeof name);
    EXPECT_STREQ(name, "/CN=brindleway_localhost");
    X509_NAME_oneline(X509_get_issuer_name(certificate.get()), name, sizeof name);
    EXPECT_STREQ(name, "/CN=brindleway_localhost");

    const int san_index = X509_get_ext_by_NID(certificate.get(), NID_subject_alt_name, -1);
    ASSERT_GE(san_index, 0);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate.get(), san_index)), 1);
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, 0);
    ASSERT_EQ(entry->type, GEN_IPADD);
    const std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(entry->d.iPAddress)),
                            static_cast<std::size_t>(ASN1_STRING_length(entry->d.iPAddress)));
    EXPECT_EQ(bytes, std::string("\xC0\xA8\x01\x14", 4));
    GENERAL_NAMES_free(names);

    EXPECT_NE(X509_get_extended_key_usage(certificate.get()) & XKU_SSL_SERVER, 0u);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(certificate.get())), 2048);

    std::tm start{};
    std::tm end{};
    // These broken-down times are in UTC, hence timegm below and not mktime, which would apply the
    // local zone.
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(certificate.get()), &start), 1);
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(certificate.get()), &end), 1);
    // Valid from a day back: a phone whose clock runs behind still takes it.
    EXPECT_GE(timegm(&start), before - 86400);
    // The certificate was made between `before` and now, so its start, 86400 seconds earlier, lies
    // between the same two moments moved back a day, however long making the key took.
    EXPECT_LE(timegm(&start), unix_time_now() - 86400);
    // The expected end is worked out from the certificate's own start, so the result does not
    // depend on the day the test runs.
    const CivilTime expected = certificate_end(utc_time(timegm(&start)));
    EXPECT_EQ(end.tm_year + 1900, expected.year);
    EXPECT_EQ(end.tm_mon + 1, expected.month);
    EXPECT_EQ(end.tm_mday, expected.day);
    // Times of day are compared as seconds, so 13:05:07 counts as 47107.
    EXPECT_EQ(end.tm_hour * 3600 + end.tm_min * 60 + end.tm_sec, start.tm_hour * 3600 + start.tm_min * 60 + start.tm_sec);

    TlsCredentials* credentials = nullptr;
    EXPECT_EQ(acquire_server_credentials(result_, &credentials), 0);
    tls_release_credentials(credentials);
}

TEST_F(ProvisionCertificate, ReusesAValidCertificateForTheSameAddress) {
    // With the 29-day case of the next test, this brackets the renewal limit: 31 days left is
    // kept, 29 is replaced.
    store(test::make_certificate(address_, 31));
    provision(address_);
    EXPECT_EQ(result_.key, nullptr) << "31 days left: kept";
    EXPECT_EQ(log_lines(), 0);
    // With the stored file gone, the next run has to make a certificate of its own, and the run
    // after that must reuse it, leaving both files byte for byte the same.
    std::remove(store_file().c_str());
    provision(address_);
    const std::string first = read_file(store_file());
    const std::string key = read_file(home_.path() + "/.brindleway/keys/brindleway_key.pem");
    provision(address_);
    EXPECT_EQ(result_.provider, nullptr);
    EXPECT_EQ(result_.key, nullptr);
    EXPECT_EQ(read_file(store_file()), first);
    EXPECT_EQ(read_file(home_.path() + "/.brindleway/keys/brindleway_key.pem"), key);
    // Only the middle one of the three runs made a certificate.
    EXPECT_EQ(log_lines(), 1);
}

TEST_F(ProvisionCertificate, ReplacesAnExpiredCertificateOrOneForAnotherAddress) {
    struct Case {
        const char* what;
        int days;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"expired", -3, address_},
        {"another address", 300, test::address_of(192, 168, 1, 21)},
        // Renewed at start-up while it still serves, not when a browser refuses it.
        {"29 days left", 29, address_},
    };
    for (const Case& stored : cases) {
        SCOPED_TRACE(stored.what);
        // The certificate stored here has to take the place of the good one the previous case left
        // behind; otherwise provisioning would reuse that one and make no key.
        store(test::make_certificate(stored.address, stored.days));
        // The log grows from case to case, so each case counts from its own starting point.
        const int lines = log_lines();
        provision(address_);
        EXPECT_NE(result_.key, nullptr);
        EXPECT_EQ(log_lines(), lines + 1);
        EXPECT_EQ(cert_names_ip_address(result_.certificate, address_), 1);
        // One year counted from a day back leaves 364 days, or 365 across a 29 February, so a
        // bound of 363 passes for a new certificate and fails for each of the stored ones.
        EXPECT_GT(cert_not_after(result_.certificate), unix_time_now() + 363 * 86400LL);
        // The replacement is what the next run finds.
        provision(address_);
        EXPECT_EQ(result_.key, nullptr);
        EXPECT_EQ(log_lines(), lines + 1);
    }
}

TEST_F(ProvisionCertificate, ReplacesACertificateWhoseKeyIsGone) {
    provision(address_);
    const std::string key_file = home_.path() + "/.brindleway/keys/brindleway_key.pem";
    // The certificate file stays and still fits the address and the dates, so the missing key is
    // the only ground for replacing it.
    ASSERT_EQ(std::remove(key_file.c_str()), 0);
    provision(address_);
    EXPECT_NE(result_.key, nullptr);
    EXPECT_EQ(log_lines(), 2);
    EXPECT_EQ(cert_has_usable_key(result_.certificate), 1);
    provision(address_);
    EXPECT_EQ(result_.key, nullptr);
    EXPECT_EQ(log_lines(), 2);
}

TEST_F(ProvisionCertificate, IgnoresCertificatesWhoseSubjectDiffers) {
    // Both certificates suit the address and have 300 days left, so only the name can rule them
    // out: one differs in a capital letter, the other has an extra O part. The subject must match
    // exactly.
    store(test::make_certificate(address_, 300, "brindleway_key", "CN=Brindleway_localhost"));
    store(test::make_certificate(address_, 300, "brindleway_key", "CN=brindleway_localhost, O=Other"));
    provision(address_);
    EXPECT_NE(result_.key, nullptr) << "a new certificate was made";
    EXPECT_EQ(log_lines(), 1);
}

TEST_F(ProvisionCertificate, AStoreThatCannotBeOpenedShowsMessage40) {
    // A plain file under the folder's name keeps the store's folder from being created, so opening
    // the store fails.
    std::ofstream(home_.path() + "/.brindleway") << "a file where the folder belongs";
    activity_board_start(ConsolePosition{0, 20});
    // Called directly because the provision helper asserts success.
    EXPECT_EQ(provision_certificate(address_, result_, log_certificate_creation), -1);
    EXPECT_EQ(result_.certificate, nullptr);
    // rfind with position 0 can match only at the start of the row, which makes this a prefix
    // test.
    EXPECT_EQ(screen_row(20).rfind("Cannot open certificates store. (error: 3)", 0), 0u) << screen_row(20);
    EXPECT_EQ(log_lines(), 0);
}

TEST(CertificateEnd, IsOneCalendarYearLaterAndNeverAMissingDay) {
    struct Case {
        CivilTime start;
        int year, month, day;
    };
    // 29 February 2024 has no match in 2025 and falls back to the 28th, while 28 February 2023
    // stays the 28th though 2024 has a 29th. From 31 December 2023, adding 365 days would stop at
    // 30 December 2024, so the year must be counted by the calendar.
    const Case cases[] = {
        {{2024, 2, 29, 13, 5, 7}, 2025, 2, 28},
        {{2025, 3, 1, 0, 0, 0}, 2026, 3, 1},
        {{2023, 12, 31, 23, 59, 59}, 2024, 12, 31},
        {{2023, 2, 28, 8, 0, 0}, 2024, 2, 28},
    };
    for (const Case& row : cases) {
        const CivilTime end = certificate_end(row.start);
        EXPECT_EQ(end.year, row.year);
        EXPECT_EQ(end.month, row.month);
        EXPECT_EQ(end.day, row.day);
        EXPECT_EQ(end.hour, row.start.hour);
        EXPECT_EQ(end.second, row.start.second);
    }
}

}  // namespace
}  // namespace bw
