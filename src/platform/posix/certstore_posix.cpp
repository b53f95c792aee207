// The user's certificate store on POSIX: each certificate is a PEM file in
// the store's folder, taken in name order; a line "Key-Name: <name>" in front
// of the PEM block names the persisted key that belongs to it, as the key
// property of a certificate does in other stores.

#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/posix/certstore_files.h"
#include "platform/posix/certstore_posix.h"
#include "platform/posix/error_map.h"

namespace bw {

// OpenSSL's failures are read as one code each: nothing to add.
std::uint32_t crypto_status_behind(int) { return 0; }

// One forward pass over a store. The listing is taken once at opening, so files added later appear
// only after opening again. scandir allocates the array and each element with malloc, which is why
// closing uses free for them.
struct CertStore {
    std::array<char, kStorePathSize> folder{};
    dirent** entries = nullptr;
    int count = 0;
    // Index of the entry to try next; those before it are used up, whether they could be read or
    // not.
    int next = 0;
};

namespace {

constexpr char kKeyNameLine[] = "Key-Name: ";
constexpr std::size_t kCertificateFileMax = 64 * 1024;

// The dot test leaves out hidden files, among them the temporaries of write_file_atomically. The
// length test keeps the suffix comparison from starting before the name.
bool is_certificate_file(const dirent* entry) {
    const std::size_t length = std::strlen(entry->d_name);
    return entry->d_name[0] != '.' && length > 4 && std::strcmp(entry->d_name + length - 4, ".pem") == 0;
}

int keep_certificate_files(const dirent* entry) { return is_certificate_file(entry) ? 1 : 0; }

// Byte order, not the locale's collation: the order must not depend on the
// environment the program starts in.
int compare_names(const dirent** a, const dirent** b) { return std::strcmp((*a)->d_name, (*b)->d_name); }

// Keeps the characters a file name can hold safely; others become "_".
void file_name_for(const char* subject, char* out, std::size_t capacity) {
    std::size_t length = 0;
    // Five bytes stay reserved for ".pem" and its terminator: with a capacity of 300, at most 295
    // characters of the subject are kept.
    for (const char* at = subject; *at != '\0' && length + 5 < capacity; ++at) {
        const char c = *at;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        out[length++] = plain ? c : '_';
    }
    // The listing skips names with a leading dot, so a file stored under one would never be found
    // again. ".a" becomes "_a.pem", and an empty subject becomes "_.pem".
    if (length == 0 || out[0] == '.') {
        out[length == 0 ? length++ : 0] = '_';
    }
    std::memcpy(out + length, ".pem", 5);
}

// Cuts what does not fit and terminates the result: 10 characters into 8 bytes keep 7. The source
// needs no terminator of its own, so it can be a piece of a longer text.
void copy_text(const char* from, std::size_t length, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    const std::size_t kept = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(out, from, kept);
    out[kept] = '\0';
}

// Returns a context to be freed with cert_free, or null when the file cannot be read, is empty or
// holds no certificate. The reason is dropped, since the walk through the store just goes on to
// the next file.
CertContext* read_certificate_file(const char* path) {
    // On the heap: a connection's thread has a small stack, and a buffer of
    // every thread's own would cost each of them its size.
    const auto buffer = std::make_unique<std::array<char, kCertificateFileMax>>();
    char* contents = buffer->data();
    int error = 0;
    const long length = read_small_file(path, contents, buffer->size(), &error);
    if (length <= 0) {
        return nullptr;
    }
    BIO* source = BIO_new_mem_buf(contents, static_cast<int>(length));
    // The PEM reader skips text in front of the BEGIN line, so a Key-Name line does not disturb
    // it.
    X509* certificate = source != nullptr ? PEM_read_bio_X509(source, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(source);
    ERR_clear_error();
    if (certificate == nullptr) {
        return nullptr;
    }
    auto* context = new CertContext;
    context->certificate = certificate;
    const std::size_t prefix = sizeof kKeyNameLine - 1;
    // The line counts only at the very start of the file and with a newline behind it. In
    // "Key-Name: web\n" the prefix takes 10 bytes and the name is the 3 bytes up to the newline.
    // The length test keeps memcmp within the bytes that were read.
    if (static_cast<std::size_t>(length) > prefix && std::memcmp(contents, kKeyNameLine, prefix) == 0) {
        const char* name = contents + prefix;
        const char* end = static_cast<const char*>(std::memchr(name, '\n', static_cast<std::size_t>(length) - prefix));
        if (end != nullptr) {
            char key_name[sizeof context->key_name] = {};
            copy_text(name, static_cast<std::size_t>(end - name), key_name, sizeof key_name);
            // The name is later used to build a path, so it must pass the same check as a new
            // key's name. One with a carriage return before the newline fails; the certificate is
            // still returned, without that name.
            if (is_valid_key_name(key_name)) {
                std::memcpy(context->key_name.data(), key_name, sizeof key_name);
            }
        }
    }
    return context;
}

// A missing or unreadable time gives 0. timegm takes the fields as UTC; mktime would shift them by
// the local time zone.
std::int64_t seconds_since_epoch(const ASN1_TIME* time) {
    std::tm broken{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) {
        return 0;
    }
    return static_cast<std::int64_t>(timegm(&broken));
}

// The text has the form YYYYMMDDHHMMSSZ, in UTC. OpenSSL checks the fields and picks the encoding
// certificates require: the two-digit year form through 2049, the four-digit one after that.
int set_time(ASN1_TIME* time, const CivilTime& civil) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", civil.year, civil.month, civil.day, civil.hour,
                  civil.minute, civil.second);
    return ASN1_TIME_set_string_X509(time, text) == 1 ? kErrorNone : kErrorInvalidParameter;
}

// Takes over encoding, which OpenSSL allocated, and frees it on each path, so callers must not
// touch it afterwards. A length of zero or less means the encoder failed. On failure the blob
// keeps its old contents.
int encode_into(EncodedBlob& blob, int length, unsigned char* encoding) {
    if (length <= 0) {
        OPENSSL_free(encoding);
        return error_from_openssl();
    }
    if (static_cast<std::size_t>(length) > blob.bytes.size()) {
        OPENSSL_free(encoding);
        return kErrorInsufficientBuffer;
    }
    // Starting from an empty blob leaves no bytes of an earlier, longer value behind the new one.
    blob = EncodedBlob{};
    std::memcpy(blob.bytes.data(), encoding, static_cast<std::size_t>(length));
    blob.length = static_cast<std::size_t>(length);
    OPENSSL_free(encoding);
    return kErrorNone;
}

// The value must already be the DER encoding of the extension's content, as the cert_encode
// functions produce it; it is wrapped here without being checked.
int add_extension(X509* certificate, const CertExtension& extension) {
    if (extension.oid == nullptr || extension.value == nullptr) {
        return kErrorInvalidParameter;
    }
    ASN1_OBJECT* object = OBJ_txt2obj(extension.oid, 1);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    int result = kErrorNone;
    if (object == nullptr || value == nullptr ||
        ASN1_OCTET_STRING_set(value, extension.value->bytes.data(), static_cast<int>(extension.value->length)) != 1) {
        result = error_from_openssl();
    } else {
        X509_EXTENSION* made = X509_EXTENSION_create_by_OBJ(nullptr, object, extension.critical ? 1 : 0, value);
        // Position -1 appends, so extensions keep the caller's order. The certificate stores a
        // copy, which is why made is freed below even on success.
        if (made == nullptr || X509_add_ext(certificate, made, -1) != 1) {
            result = error_from_openssl();
        }
        X509_EXTENSION_free(made);
    }
    ASN1_OBJECT_free(object);
    ASN1_OCTET_STRING_free(value);
    return result;
}

// The number is written into the serial the certificate already owns, so only the BIGNUM has to be
// freed here.
int set_random_serial(X509* certificate) {
    BIGNUM* number = BN_new();
    int result = kErrorNone;
    // 159 random bits: positive, and within the 20 bytes a serial may take.
    if (number == nullptr || BN_rand(number, 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) == nullptr) {
        result = error_from_openssl();
    }
    BN_free(number);
    return result;
}

}  // namespace

// A missing folder is created, so a first use opens as an empty store and not as an error. On
// success the caller owns the store and ends it with cert_store_close.
int cert_store_open(const char* name, CertStore** store) {
    *store = nullptr;
    auto* opened = new CertStore;
    int result = store_folder(name, opened->folder.data(), opened->folder.size());
    if (result == kErrorNone) {
        opened->count = scandir(opened->folder.data(), &opened->entries, keep_certificate_files, compare_names);
        if (opened->count < 0) {
            result = error_from_errno(errno);
            opened->count = 0;
        }
    }
    if (result != kErrorNone) {
        // Closing also copes with a half-opened store: with count 0 and null entries it frees just
        // the store itself.
        cert_store_close(opened);
        return result;
    }
    *store = opened;
    return kErrorNone;
}

void cert_store_close(CertStore* store) {
    if (store == nullptr) {
        return;
    }
    for (int i = 0; i < store->count; ++i) {
        std::free(store->entries[i]);
    }
    std::free(store->entries);
    delete store;
}

// Start with a null previous, then pass the context returned last: it is freed here and must not
// be used again. A caller that stops early frees its last context with cert_free. Null means the
// end of the store.
CertContext* cert_store_next(CertStore* store, CertContext* previous) {
    cert_free(previous);
    // An entry that cannot be used, such as a file deleted since the listing, is passed over, so
    // one bad file does not hide those behind it.
    while (store->next < store->count) {
        char path[kStorePathSize] = {};
        const dirent* entry = store->entries[store->next++];
        const int written = std::snprintf(path, sizeof path, "%s/%s", store->folder.data(), entry->d_name);
        if (written <= 0 || static_cast<std::size_t>(written) >= sizeof path) {
            continue;
        }
        CertContext* context = read_certificate_file(path);
        if (context != nullptr) {
            return context;
        }
    }
    return nullptr;
}

// The file name comes from the subject alone: "localhost, x" is stored as "localhost__x.pem". A
// certificate whose subject gives the same name replaces the earlier file, so a renewed one takes
// the old one's place. The listing of the open store does not change.
int cert_store_add(CertStore* store, const CertContext* certificate) {
    char subject[256] = {};
    cert_subject_text(certificate, subject, sizeof subject);
    char file_name[300] = {};
    file_name_for(subject, file_name, sizeof file_name);

    BIO* text = BIO_new(BIO_s_mem());
    if (text == nullptr) {
        return error_from_openssl();
    }
    int result = kErrorNone;
    // The key line has to be written before the PEM block, because read_certificate_file looks for
    // it only at the start of the file.
    if (certificate->key_name[0] != '\0' &&
        (BIO_puts(text, kKeyNameLine) <= 0 || BIO_puts(text, certificate->key_name.data()) <= 0 ||
         BIO_puts(text, "\n") <= 0)) {
        result = error_from_openssl();
    }
    if (result == kErrorNone && PEM_write_bio_X509(text, certificate->certificate) != 1) {
        result = error_from_openssl();
    }
    if (result == kErrorNone) {
        char* bytes = nullptr;
        // bytes is borrowed from the BIO, so the file is written before BIO_free.
        const long length = BIO_get_mem_data(text, &bytes);
        result = write_file_atomically(store->folder.data(), file_name, bytes, static_cast<std::size_t>(length));
    }
    BIO_free(text);
    return result;
}

// Joins the subject's values without their types: "CN=a, O=b" gives "a, b". The result is
// terminated even when it is cut or the subject is empty, unless capacity is 0.
void cert_subject_text(const CertContext* certificate, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    out[0] = '\0';
    const X509_NAME* name = X509_get_subject_name(certificate->certificate);
    std::size_t length = 0;
    int previous_set = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        unsigned char* value = nullptr;
        const int value_length = ASN1_STRING_to_UTF8(&value, X509_NAME_ENTRY_get_data(entry));
        // A value that cannot be converted to UTF-8 is left out, and its error is cleared so it is
        // not reported for a later call.
        if (value_length < 0) {
            ERR_clear_error();
            continue;
        }
        const int set = X509_NAME_ENTRY_set(entry);
        // Entries with the same set number belong to one multi-valued part of the name and are
        // joined with " + "; separate parts get a comma.
        const char* separator = i == 0 ? "" : (set == previous_set ? " + " : ", ");
        previous_set = set;
        const int written = std::snprintf(out + length, capacity - length, "%s%.*s", separator, value_length,
                                          reinterpret_cast<const char*>(value));
        OPENSSL_free(value);
        // snprintf has already stored what fits, with a terminator. Going on would make length
        // pass capacity and the remaining size wrap around.
        if (written < 0 || static_cast<std::size_t>(written) >= capacity - length) {
            return;
        }
        length += static_cast<std::size_t>(written);
    }
}

std::int64_t cert_not_after(const CertContext* certificate) {
    return seconds_since_epoch(X509_get0_notAfter(certificate->certificate));
}

// The certificate holds address bytes in network order and they are compared as they lie in
// memory, so address must be in network order too. Without the extension names is null, the loop
// is skipped and the result is 0.
int cert_names_ip_address(const CertContext* certificate, std::uint32_t address) {
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate->certificate, NID_subject_alt_name, nullptr, nullptr));
    int found = 0;
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
        // Length 4 means IPv4. An IPv6 entry has 16 bytes and could otherwise match on its first
        // four.
        if (entry->type == GEN_IPADD && ASN1_STRING_length(entry->d.iPAddress) == 4 &&
            std::memcmp(ASN1_STRING_get0_data(entry->d.iPAddress), &address, 4) == 0) {
            found = 1;
        }
    }
    GENERAL_NAMES_free(names);
    ERR_clear_error();
    return found;
}

void cert_free(CertContext* certificate) {
    if (certificate == nullptr) {
        return;
    }
    X509_free(certificate->certificate);
    delete certificate;
}

int cert_encode_name(const char* x500, EncodedBlob& name) {
    X509_NAME* made = X509_NAME_new();
    if (made == nullptr) {
        return error_from_openssl();
    }
    // "TYPE=value" parts separated by commas, as in "CN=brindleway_localhost, O=x".
    int result = kErrorNone;
    const char* part = x500;
    while (result == kErrorNone && *part != '\0') {
        while (*part == ' ') {
            ++part;
        }
        // A comma ends a part wherever it stands, even inside quotes, so a value cannot contain
        // one.
        const char* end = std::strchr(part, ',');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
        const char* equals = static_cast<const char*>(std::memchr(part, '=', length));
        // A part needs a type before its "=". An empty part between two commas fails here, while a
        // single comma at the very end is accepted, because the loop stops at the terminator.
        if (equals == nullptr || equals == part) {
            result = kErrorInvalidParameter;
            break;
        }
        char type[32] = {};
        char value[256] = {};
        // For "CN=x" the length is 4 and the equals sign is at offset 2: the type gets 2
        // characters, the value 4 - 2 - 1 = 1.
        copy_text(part, static_cast<std::size_t>(equals - part), type, sizeof type);
        copy_text(equals + 1, length - static_cast<std::size_t>(equals - part) - 1, value, sizeof value);
        // OpenSSL looks the type up by name, so an unknown one fails here. The first -1 lets it
        // measure the terminated value; the second appends the entry, and 0 makes it a part of its
        // own.
        if (X509_NAME_add_entry_by_txt(made, type, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1,
                                       -1, 0) != 1) {
            result = error_from_openssl();
        }
        part = end != nullptr ? end + 1 : part + length;
    }
    // An empty string never enters the loop, and would otherwise be encoded as a valid name
    // without entries.
    if (result == kErrorNone && X509_NAME_entry_count(made) == 0) {
        result = kErrorInvalidParameter;
    }
    if (result == kErrorNone) {
        unsigned char* encoding = nullptr;
        const int length = i2d_X509_NAME(made, &encoding);
        result = encode_into(name, length, encoding);
    }
    X509_NAME_free(made);
    return result;
}

// The four bytes of address are copied as they lie in memory, so it must be in network byte order,
// as for cert_names_ip_address.
int cert_encode_ip_alt_name(std::uint32_t address, EncodedBlob& value) {
    GENERAL_NAMES* names = GENERAL_NAMES_new();
    GENERAL_NAME* entry = GENERAL_NAME_new();
    ASN1_OCTET_STRING* bytes = ASN1_OCTET_STRING_new();
    // Up to this point the three objects are independent, so each is freed by itself; the free
    // functions accept null.
    if (names == nullptr || entry == nullptr || bytes == nullptr ||
        ASN1_OCTET_STRING_set(bytes, reinterpret_cast<const unsigned char*>(&address), 4) != 1) {
        GENERAL_NAMES_free(names);
        GENERAL_NAME_free(entry);
        ASN1_OCTET_STRING_free(bytes);
        return error_from_openssl();
    }
    // From here entry owns bytes, and after a successful push names owns entry. Freeing an inner
    // object as well would free it twice.
    GENERAL_NAME_set0_value(entry, GEN_IPADD, bytes);
    if (sk_GENERAL_NAME_push(names, entry) <= 0) {
        GENERAL_NAME_free(entry);
        GENERAL_NAMES_free(names);
        return error_from_openssl();
    }
    unsigned char* encoding = nullptr;
    const int length = i2d_GENERAL_NAMES(names, &encoding);
    const int result = encode_into(value, length, encoding);
    GENERAL_NAMES_free(names);
    return result;
}

int cert_encode_server_auth_usage(EncodedBlob& value) {
    EXTENDED_KEY_USAGE* usage = sk_ASN1_OBJECT_new_null();
    ASN1_OBJECT* server_auth = OBJ_nid2obj(NID_server_auth);
    if (usage == nullptr || server_auth == nullptr || sk_ASN1_OBJECT_push(usage, server_auth) <= 0) {
        sk_ASN1_OBJECT_free(usage);
        return error_from_openssl();
    }
    unsigned char* encoding = nullptr;
    const int length = i2d_EXTENDED_KEY_USAGE(usage, &encoding);
    const int result = encode_into(value, length, encoding);
    // The object is OpenSSL's own static entry: the stack alone is freed.
    sk_ASN1_OBJECT_free(usage);
    return result;
}

// Subject and issuer are the same name and the signature is made with the certificate's own key.
// The key must have been through key_finalize and the subject through cert_encode_name. The result
// exists only in memory until cert_store_add writes it.
int cert_create_self_signed(const PersistedKey* key, const EncodedBlob& subject, const CivilTime& start,
                            const CivilTime& end, const CertExtension* extensions, int extension_count,
                            CertContext** certificate) {
    *certificate = nullptr;
    if (key == nullptr || key->key == nullptr || subject.length == 0) {
        return kErrorInvalidParameter;
    }
    // d2i_X509_NAME moves the pointer it is given, so it gets a separate variable.
    const unsigned char* next = subject.bytes.data();
    X509_NAME* name = d2i_X509_NAME(nullptr, &next, static_cast<long>(subject.length));
    X509* made = X509_new();
    int result = name == nullptr || made == nullptr ? error_from_openssl() : kErrorNone;
    // The certificate copies the name and takes its own reference to the key, so name is freed
    // below and the caller's key stays usable.
    if (result == kErrorNone && (X509_set_version(made, X509_VERSION_3) != 1 || X509_set_subject_name(made, name) != 1 ||
                                 X509_set_issuer_name(made, name) != 1 || X509_set_pubkey(made, key->key) != 1)) {
        result = error_from_openssl();
    }
    if (result == kErrorNone) {
        result = set_random_serial(made);
    }
    if (result == kErrorNone) {
        result = set_time(X509_getm_notBefore(made), start);
    }
    if (result == kErrorNone) {
        result = set_time(X509_getm_notAfter(made), end);
    }
    for (int i = 0; result == kErrorNone && i < extension_count; ++i) {
        result = add_extension(made, extensions[i]);
    }
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid.
    if (result == kErrorNone && X509_sign(made, key->key, EVP_sha256()) <= 0) {
        result = error_from_openssl();
    }
    X509_NAME_free(name);
    if (result != kErrorNone) {
        X509_free(made);
        return result;
    }
    auto* context = new CertContext;
    context->certificate = made;
    // The name links the certificate to its key: cert_store_add writes it as the Key-Name line,
    // and cert_has_usable_key loads the key by it.
    context->key_name = key->name;
    *certificate = context;
    return kErrorNone;
}

}  // namespace bw
