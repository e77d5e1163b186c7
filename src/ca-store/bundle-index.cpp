// SPDX-License-Identifier: MIT
#include "bundle-index.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "certificate-check.h"
#include "owned.h"
#include "openssl-memory.h"
#include "pem-certificates.h"

namespace auth_client {

namespace {

constexpr char kLookupName[] = "auth-client bundle index";


void free_certificates(STACK_OF(X509) * certificates) noexcept {
    sk_X509_pop_free(certificates, X509_free);
}

using Bio = Owned<BIO, BIO_free>;
using Certificate = Owned<X509, X509_free>;
using Certificates = Owned<STACK_OF(X509), free_certificates>;
using LookupMethod = Owned<X509_LOOKUP_METHOD, X509_LOOKUP_meth_free>;
using OpenSslText = Owned<char, release_openssl_memory>;
using OpenSslBytes = Owned<unsigned char, release_openssl_memory>;

// A growing array of trivially copyable items in malloc'd memory.
template <typename T>
class Items {
public:
    Items() noexcept = default;
    ~Items() { std::free(items_); }
    Items(const Items &) = delete;
    Items &operator=(const Items &) = delete;

    bool append(const T *items, std::size_t count) noexcept {
        if (count > capacity_ - count_) {
            std::size_t capacity = capacity_ * 2 > count_ + count ? capacity_ * 2 : count_ + count;
            void *grown = std::realloc(items_, capacity * sizeof(T));
            if (grown == nullptr) {
                return false;
            }
            items_ = static_cast<T *>(grown);
            capacity_ = capacity;
        }
        std::memcpy(items_ + count_, items, count * sizeof(T));
        count_ += count;
        return true;
    }
    T *data() const noexcept { return items_; }
    std::size_t size() const noexcept { return count_; }

private:
    T *items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

// A certificate of the bundle: where its DER lies in the index's bytes, and
// its subject's key.
struct Entry {
    std::uint64_t key = 0;
    std::size_t offset = 0;
    long length = 0;
    // Its place in the bundle's order of certificates.
    int position = 0;
};

// Key order; certificates of one key in bundle order.
int entry_order(const void *a, const void *b) noexcept {
    const auto *x = static_cast<const Entry *>(a);
    const auto *y = static_cast<const Entry *>(b);
    if (x->key != y->key) {
        return x->key < y->key ? -1 : 1;
    }
    return x->position < y->position ? -1 : (x->position > y->position ? 1 : 0);
}

// The bundle's certificates, undecoded, found by their subject's key. It
// belongs to the store's lookup, and it owns the lookup's method, so that
// each lives exactly as long as the store that uses it.
struct BundleIndex {
    Items<unsigned char> der;
    Items<Entry> entries;
    // Each entry's certificate once decoded (and in the store), or NULL.
    // Only a call into the library verifies a chain, and calls never
    // overlap: no lock guards them.
    Certificates decoded{sk_X509_new_null()};
    LookupMethod method;
};

void release_index(BundleIndex *index) noexcept {
    if (index != nullptr) {
        index->~BundleIndex();
        std::free(index);
    }
}

using IndexHandle = Owned<BundleIndex, release_index>;

IndexHandle new_index() noexcept {
    void *memory = std::malloc(sizeof(BundleIndex));
    IndexHandle index(memory != nullptr ? new (memory) BundleIndex : nullptr);
    if (index && !index->decoded) {
        index.reset();
    }
    return index;
}

// Checks the certificate `der` as OpenSSL's loader would, and adds it to
// the index; false when the loader might refuse it (or memory runs out).
bool add_certificate(BundleIndex &index, const unsigned char *der, long length) noexcept {
    std::uint64_t key = 0;
    if (!check_certificate(der, length, key)) {
        return false;
    }
    Entry entry{key, index.der.size(), length, static_cast<int>(index.entries.size())};
    return index.entries.append(&entry, 1) && index.der.append(der, length) &&
           sk_X509_push(index.decoded.get(), nullptr) > 0;
}

// How far a reading of the bundle got.
enum class Reading {
    kIndexed,  // every certificate is in the index
    kRefused,  // OpenSSL's loader is to read the bundle (and fail, or not)
    kUnusual,  // a bundle in another form: OpenSSL's reader is to read it
};

// The whole of the file at `path`, read as OpenSSL's loader opens it.
bool read_text(const char *path, Items<char> &text) noexcept {
    Bio in(BIO_new_file(path, "r"));
    if (!in) {
        return false;
    }
    char chunk[16384];
    for (;;) {
        int got = BIO_read(in.get(), chunk, sizeof chunk);
        if (got <= 0) {
            // 0 at the end of the file, -1 on a failed read.
            return got == 0 || BIO_eof(in.get()) == 1;
        }
        if (!text.append(chunk, static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// The bundle in the form the tools that write bundles give it.
Reading read_plain(const char *path, BundleIndex &index) noexcept {
    Items<char> text;
    if (!read_text(path, text)) {
        return Reading::kRefused;
    }
    PemCertificates blocks(text.data(), text.size());
    for (;;) {
        const unsigned char *der = nullptr;
        std::size_t length = 0;
        switch (blocks.next(der, length)) {
        case PemBlock::kEnd:
            return Reading::kIndexed;
        case PemBlock::kUnusual:
            return Reading::kUnusual;
        case PemBlock::kCertificate:
            if (!add_certificate(index, der, static_cast<long>(length))) {
                return Reading::kRefused;
            }
        }
    }
}

// The bundle block by block through OpenSSL's PEM reader; kRefused for one
// holding anything but plain certificates, or a block the reader refuses.
Reading read_with_openssl(const char *path, BundleIndex &index) noexcept {
    Bio in(BIO_new_file(path, "r"));
    if (!in) {
        return Reading::kRefused;
    }
    for (;;) {
        char *name = nullptr;
        char *header = nullptr;
        unsigned char *data = nullptr;
        long length = 0;
        if (PEM_read_bio(in.get(), &name, &header, &data, &length) != 1) {
            bool end = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
            return end ? Reading::kIndexed : Reading::kRefused;
        }
        OpenSslText owned_name(name), owned_header(header);
        OpenSslBytes owned_data(data);
        if (std::strcmp(name, PEM_STRING_X509) != 0 || header[0] != '\0' ||
            !add_certificate(index, data, length)) {
            return Reading::kRefused;
        }
    }
}

// The index of the bundle at `path`, or NULL when OpenSSL's own loader is to
// read it (which then fails, or succeeds, as it always has).
IndexHandle read_bundle(const char *path) noexcept {
    IndexHandle index = new_index();
    if (!index) {
        return nullptr;
    }
    Reading reading = read_plain(path, *index);
    if (reading == Reading::kUnusual) {
        index = new_index();
        reading = index ? read_with_openssl(path, *index) : Reading::kRefused;
    }
    // A bundle without a certificate is refused; the loader says so.
    if (reading != Reading::kIndexed || index->entries.size() == 0) {
        return nullptr;
    }
    std::qsort(index->entries.data(), index->entries.size(), sizeof(Entry), entry_order);
    return index;
}

// The certificate of `entry`, decoded into `store` the first time.
X509 *decoded(BundleIndex &index, const Entry &entry, X509_STORE *store) noexcept {
    X509 *known = sk_X509_value(index.decoded.get(), entry.position);
    if (known != nullptr) {
        return known;
    }
    const unsigned char *der = index.der.data() + entry.offset;
    Certificate certificate(d2i_X509(nullptr, &der, entry.length));
    if (!certificate || X509_STORE_add_cert(store, certificate.get()) != 1) {
        return nullptr;
    }
    sk_X509_set(index.decoded.get(), entry.position, certificate.get());
    return certificate.release();
}

// Decodes (once) every certificate of the bundle whose subject has the key
// of `name` into the lookup's store, in bundle order, and gives the first
// whose subject is `name` in `found`. Every certificate of a subject goes in
// at once: OpenSSL asks its lookups for a name only while its cache holds
// no certificate of that name.
int add_subject(BundleIndex &index, X509_STORE *store, const X509_NAME *name,
                X509_OBJECT *found) noexcept {
    std::uint64_t key = 0;
    if (!name_key(name, key)) {
        return 0;
    }
    const Entry *begin = index.entries.data();
    const Entry *end = begin + index.entries.size();
    const Entry *at = std::lower_bound(
        begin, end, key,
        [](const Entry &entry, std::uint64_t wanted) { return entry.key < wanted; });
    int result = 0;
    for (; at != end && at->key == key; ++at) {
        X509 *certificate = decoded(index, *at, store);
        if (certificate != nullptr && result == 0 &&
            X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0 &&
            X509_OBJECT_set1_X509(found, certificate) == 1) {
            // OpenSSL's lookups hand out a certificate the store holds
            // without a reference of their own: the caller takes one.
            X509_free(certificate);
            result = 1;
        }
    }
    return result;
}

int get_by_subject(X509_LOOKUP *lookup, X509_LOOKUP_TYPE type, const X509_NAME *name,
                   X509_OBJECT *found) noexcept {
    auto *index = static_cast<BundleIndex *>(X509_LOOKUP_get_method_data(lookup));
    if (type != X509_LU_X509 || index == nullptr || name == nullptr) {
        return 0;
    }
    // libcurl reads OpenSSL's error queue for its messages: nothing raised
    // here stays on it.
    ERR_set_mark();
    int result = add_subject(*index, X509_LOOKUP_get_store(lookup), name, found);
    ERR_pop_to_mark();
    return result;
}

// Frees the index and, with it, the lookup's method: OpenSSL touches neither
// again once the lookup is being freed.
void free_index(X509_LOOKUP *lookup) noexcept {
    release_index(static_cast<BundleIndex *>(X509_LOOKUP_get_method_data(lookup)));
    X509_LOOKUP_set_method_data(lookup, nullptr);
}

// The index as the first lookup of `store`.
bool attach(X509_STORE *store, IndexHandle index) noexcept {
    index->method.reset(X509_LOOKUP_meth_new(kLookupName));
    if (!index->method || X509_LOOKUP_meth_set_get_by_subject(index->method.get(),
                                                              get_by_subject) != 1 ||
        X509_LOOKUP_meth_set_free(index->method.get(), free_index) != 1) {
        return false;
    }
    X509_LOOKUP *lookup = X509_STORE_add_lookup(store, index->method.get());
    if (lookup == nullptr) {
        return false;
    }
    X509_LOOKUP_set_method_data(lookup, index.release());
    return true;
}

}  // namespace

bool load_bundle(X509_STORE *store, const char *path) noexcept {
    ERR_set_mark();
    IndexHandle index = read_bundle(path);
    ERR_pop_to_mark();
    if (!index) {
        return X509_STORE_load_file(store, path) == 1;
    }
    return attach(store, std::move(index));
}

}  // namespace auth_client
