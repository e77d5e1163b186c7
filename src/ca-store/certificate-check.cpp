// SPDX-License-Identifier: MIT
#include "certificate-check.h"

#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "owned.h"
#include "openssl-memory.h"

namespace auth_client {

namespace {

// The certificate as OpenSSL's X509 type reads it, field for field, from the
// same ASN.1 types, except in two places where OpenSSL does more work that
// refuses nothing else:
// - the public key stays its algorithm and bits: OpenSSL then tries to
//   decode the key, and a key it cannot decode is not an error;
// - each name stays its sequence of relative names: OpenSSL then builds its
//   name object and canonical form, which fail only for a string that is not
//   valid in its type (checked below by OpenSSL's own conversion) or for a
//   name longer than it reads.
struct CheckedKey {
    X509_ALGOR *algorithm;
    ASN1_BIT_STRING *bits;
};

// SEQUENCE OF (SET OF X509_NAME_ENTRY).
using RelativeNames = OPENSSL_STACK;

struct CheckedContent {
    ASN1_INTEGER *version;
    ASN1_INTEGER *serial;
    X509_ALGOR *signature;
    RelativeNames *issuer;
    X509_VAL *validity;
    RelativeNames *subject;
    CheckedKey *key;
    ASN1_BIT_STRING *issuer_uid;
    ASN1_BIT_STRING *subject_uid;
    STACK_OF(X509_EXTENSION) *extensions;
};

struct CheckedCertificate {
    CheckedContent *content;
    X509_ALGOR *algorithm;
    ASN1_BIT_STRING *signature;
};

ASN1_SEQUENCE(CheckedKey) = {
    ASN1_SIMPLE(CheckedKey, algorithm, X509_ALGOR),
    ASN1_SIMPLE(CheckedKey, bits, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(CheckedKey)

ASN1_ITEM_TEMPLATE(CheckedRelativeName) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, RDNS, X509_NAME_ENTRY)
static_ASN1_ITEM_TEMPLATE_END(CheckedRelativeName)

ASN1_ITEM_TEMPLATE(CheckedName) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, Name, CheckedRelativeName)
static_ASN1_ITEM_TEMPLATE_END(CheckedName)

ASN1_SEQUENCE(CheckedContent) = {
    ASN1_EXP_OPT(CheckedContent, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(CheckedContent, serial, ASN1_INTEGER),
    ASN1_SIMPLE(CheckedContent, signature, X509_ALGOR),
    ASN1_SIMPLE(CheckedContent, issuer, CheckedName),
    ASN1_SIMPLE(CheckedContent, validity, X509_VAL),
    ASN1_SIMPLE(CheckedContent, subject, CheckedName),
    ASN1_SIMPLE(CheckedContent, key, CheckedKey),
    ASN1_IMP_OPT(CheckedContent, issuer_uid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(CheckedContent, subject_uid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(CheckedContent, extensions, X509_EXTENSION, 3),
} static_ASN1_SEQUENCE_END(CheckedContent)

ASN1_SEQUENCE(CheckedCertificate) = {
    ASN1_SIMPLE(CheckedCertificate, content, CheckedContent),
    ASN1_SIMPLE(CheckedCertificate, algorithm, X509_ALGOR),
    ASN1_SIMPLE(CheckedCertificate, signature, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(CheckedCertificate)

void free_checked(CheckedCertificate *certificate) noexcept {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(certificate),
                   ASN1_ITEM_rptr(CheckedCertificate));
}

using Checked = Owned<CheckedCertificate, free_checked>;
using Utf8 = Owned<unsigned char, release_openssl_memory>;

// OpenSSL reads at most this much of a name; a certificate this long or
// longer is left to its loader.
constexpr long kLongestCheckedCertificate = 1024 * 1024;

// The string types that OpenSSL compares in canonical form: converted to
// UTF-8, ASCII letters in lower case, runs of spaces made one.
constexpr unsigned long kCanonicalTypes = B_ASN1_UTF8STRING | B_ASN1_BMPSTRING |
                                          B_ASN1_UNIVERSALSTRING | B_ASN1_PRINTABLESTRING |
                                          B_ASN1_T61STRING | B_ASN1_IA5STRING |
                                          B_ASN1_VISIBLESTRING;

// Room OpenSSL gives a key algorithm's name when it decodes a key.
constexpr int kAlgorithmNameSize = 50;

constexpr std::uint64_t kFnvStart = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t mix(std::uint64_t hash, unsigned char byte) noexcept {
    return (hash ^ byte) * kFnvPrime;
}

std::uint64_t mix(std::uint64_t hash, const unsigned char *bytes, std::size_t length) noexcept {
    for (std::size_t at = 0; at < length; ++at) {
        hash = mix(hash, bytes[at]);
    }
    return hash;
}

bool is_space(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A name's key, built entry by entry. An entry's hash covers its attribute
// and its value with every space left out and ASCII letters in lower case
// (so names equal in canonical form hash alike); a relative name's hash is
// the sum of its entries' (OpenSSL sorts a set's entries), and the name's
// key hashes those in order.
class NameKeyBuilder {
public:
    // False when the entry's value is not a valid string of its type.
    bool add(const X509_NAME_ENTRY *entry, int set) noexcept {
        if (set != set_) {
            finish_set();
            set_ = set;
        }
        const ASN1_OBJECT *attribute = X509_NAME_ENTRY_get_object(entry);
        const ASN1_STRING *value = X509_NAME_ENTRY_get_data(entry);
        std::uint64_t hash = mix(kFnvStart, OBJ_get0_data(attribute), OBJ_length(attribute));
        if ((ASN1_tag2bit(ASN1_STRING_type(value)) & kCanonicalTypes) == 0) {
            hash = mix(mix(hash, static_cast<unsigned char>(ASN1_STRING_type(value))),
                       ASN1_STRING_get0_data(value),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
        } else {
            unsigned char *converted = nullptr;
            int length = ASN1_STRING_to_UTF8(&converted, value);
            Utf8 text(converted);
            if (length < 0) {
                return false;
            }
            hash = mix(hash, '\0');
            for (int at = 0; at < length; ++at) {
                unsigned char c = text.get()[at];
                if (!is_space(c)) {
                    hash = mix(hash, c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c);
                }
            }
        }
        set_sum_ += hash;
        ++set_entries_;
        return true;
    }

    std::uint64_t key() noexcept {
        finish_set();
        return key_;
    }

private:
    void finish_set() noexcept {
        if (set_entries_ > 0) {
            for (int shift = 0; shift < 64; shift += 8) {
                key_ = mix(key_, static_cast<unsigned char>(set_sum_ >> shift));
            }
        }
        set_sum_ = 0;
        set_entries_ = 0;
    }

    std::uint64_t key_ = kFnvStart;
    std::uint64_t set_sum_ = 0;
    int set_entries_ = 0;
    int set_ = -1;
};

// Checks the strings of `name` as OpenSSL's canonical form converts them,
// and gives its key.
bool relative_names_key(const RelativeNames *name, std::uint64_t &key) noexcept {
    NameKeyBuilder builder;
    for (int set = 0; set < OPENSSL_sk_num(name); ++set) {
        const auto *entries = static_cast<const OPENSSL_STACK *>(OPENSSL_sk_value(name, set));
        for (int at = 0; at < OPENSSL_sk_num(entries); ++at) {
            const auto *entry = static_cast<const X509_NAME_ENTRY *>(OPENSSL_sk_value(entries, at));
            if (!builder.add(entry, set)) {
                return false;
            }
        }
    }
    key = builder.key();
    return true;
}

}  // namespace

bool check_certificate(const unsigned char *der, long length, std::uint64_t &subject_key) noexcept {
    if (length >= kLongestCheckedCertificate) {
        return false;
    }
    Checked certificate(reinterpret_cast<CheckedCertificate *>(
        ASN1_item_d2i(nullptr, &der, length, ASN1_ITEM_rptr(CheckedCertificate))));
    if (!certificate) {
        return false;
    }
    const CheckedContent &content = *certificate->content;
    // Before decoding a key, OpenSSL names its algorithm, and a certificate
    // whose algorithm cannot be named is refused.
    char algorithm[kAlgorithmNameSize];
    std::uint64_t issuer_key = 0;
    return OBJ_obj2txt(algorithm, sizeof algorithm, content.key->algorithm->algorithm, 0) > 0 &&
           relative_names_key(content.issuer, issuer_key) &&
           relative_names_key(content.subject, subject_key);
}

bool name_key(const X509_NAME *name, std::uint64_t &key) noexcept {
    NameKeyBuilder builder;
    for (int at = 0; at < X509_NAME_entry_count(name); ++at) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, at);
        if (!builder.add(entry, X509_NAME_ENTRY_set(entry))) {
            return false;
        }
    }
    key = builder.key();
    return true;
}

}  // namespace auth_client
