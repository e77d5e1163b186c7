// SPDX-License-Identifier: MIT
#include "bundle-index.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "openssl-memory.h"
#include "owned.h"

namespace auth_client {

namespace {

constexpr char kLookupName[] = "auth-client bundle index";
// OpenSSL's provider that offers no algorithm at all.
constexpr char kNullProvider[] = "null";

void free_certificates(STACK_OF(X509) * certificates) noexcept {
    sk_X509_pop_free(certificates, X509_free);
}

using Bio = Owned<BIO, BIO_free>;
using Certificate = Owned<X509, X509_free>;
using Certificates = Owned<STACK_OF(X509), free_certificates>;
using LibraryContext = Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using LookupMethod = Owned<X509_LOOKUP_METHOD, X509_LOOKUP_meth_free>;
using OpenSslText = Owned<char, release_openssl_memory>;
using OpenSslBytes = Owned<unsigned char, release_openssl_memory>;
using Provider = Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using StoreHandle = Owned<X509_STORE, X509_STORE_free>;

// A growing array of trivially copyable items in malloc'd memory: a
// std::vector would tie the library to the C++ runtime.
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
// its subject's hash.
struct Entry {
    unsigned long hash = 0;
    std::size_t offset = 0;
    long length = 0;
    // Its place in the bundle's order of certificates.
    int position = 0;
};

// Hash order; certificates of one hash in bundle order.
bool entry_before(const Entry &a, const Entry &b) noexcept {
    return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
}

// The bundle's certificates, undecoded, found by their subject's hash, and
// the CA directory. It belongs to the store's lookup, and it owns the
// lookup's method, so that each lives exactly as long as the store that uses
// it.
struct BundleIndex {
    Items<unsigned char> der;
    Items<Entry> entries;
    // Each entry's certificate once decoded (and in the store), or NULL.
    // Only a call into the library verifies a chain, so no lock guards them
    // (see Threads in the public header).
    Certificates decoded{sk_X509_new_null()};
    // A store of the CA directory's lookup alone (OpenSSL's), NULL without
    // a directory: what its files bring in is copied into the lookup's
    // store, each certificate after the bundle's of its subject.
    StoreHandle directory;
    LookupMethod method;
};

void release_index(BundleIndex *index) noexcept {
    if (index != nullptr) {
        index->~BundleIndex();
        std::free(index);
    }
}

using IndexHandle = Owned<BundleIndex, release_index>;

// Made in malloc'd memory, since new would tie the library to the C++ runtime.
IndexHandle new_index() noexcept {
    void *memory = std::malloc(sizeof(BundleIndex));
    IndexHandle index(memory != nullptr ? new (memory) BundleIndex : nullptr);
    if (index && !index->decoded) {
        index.reset();
    }
    return index;
}

// A library context whose only provider is the "null" one: a certificate
// decoded there is checked as OpenSSL's loader checks it, but its public key
// is left undecoded (which is not an error), the costly part of reading it.
struct Checker {
    LibraryContext context{OSSL_LIB_CTX_new()};
    Provider null{context ? OSSL_PROVIDER_load(context.get(), kNullProvider) : nullptr};

    bool check(const unsigned char *der, long length, unsigned long &hash) const noexcept {
        if (!null) {
            return false;
        }
        X509 *decoded = X509_new_ex(context.get(), nullptr);
        // On failure d2i_X509() frees the object and clears the pointer.
        if (decoded == nullptr || d2i_X509(&decoded, &der, length) == nullptr) {
            return false;
        }
        Certificate certificate(decoded);
        int hashed = 0;
        hash = X509_NAME_hash_ex(X509_get_subject_name(decoded), nullptr, nullptr, &hashed);
        return hashed == 1;
    }
};

// Checks the certificate `der` as OpenSSL's loader would, and adds it to
// the index; false when the loader refuses it (or memory runs out).
bool add_certificate(BundleIndex &index, const Checker &checker, const unsigned char *der,
                     long length) noexcept {
    unsigned long hash = 0;
    if (!checker.check(der, length, hash)) {
        return false;
    }
    Entry entry{hash, index.der.size(), length, static_cast<int>(index.entries.size())};
    return index.entries.append(&entry, 1) && index.der.append(der, length) &&
           sk_X509_push(index.decoded.get(), nullptr) > 0;
}

// The bundle block by block through OpenSSL's PEM reader, as its loader
// reads it; false for one holding anything but plain certificates, or a
// block the reader or the loader's decoder refuses: the loader is then to
// read it (and fail, or not).
bool read_certificates(const char *path, BundleIndex &index) noexcept {
    Checker checker;
    Bio in(BIO_new_file(path, "r"));
    if (!in) {
        return false;
    }
    for (;;) {
        char *name = nullptr;
        char *header = nullptr;
        unsigned char *data = nullptr;
        long length = 0;
        if (PEM_read_bio(in.get(), &name, &header, &data, &length) != 1) {
            return ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
        }
        OpenSslText owned_name(name), owned_header(header);
        OpenSslBytes owned_data(data);
        if (std::strcmp(name, PEM_STRING_X509) != 0 || header[0] != '\0' ||
            !add_certificate(index, checker, data, length)) {
            return false;
        }
    }
}

// The index of the bundle at `path`, or NULL when OpenSSL's own loader is to
// read it (which then fails, or succeeds, as it always has).
IndexHandle read_bundle(const char *path) noexcept {
    IndexHandle index = new_index();
    // A bundle without a certificate is refused; the loader says so.
    if (!index || !read_certificates(path, *index) || index->entries.size() == 0) {
        return nullptr;
    }
    std::sort(index->entries.data(), index->entries.data() + index->entries.size(), entry_before);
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

// Decodes (once) every certificate of the bundle whose subject has the hash
// of `name` into the lookup's store, in bundle order, and gives the first
// whose subject is `name` in `found` (unless NULL). Every certificate of a
// subject goes in at once: OpenSSL asks its lookups for a name only while
// its cache holds no certificate of that name.
int add_subject(BundleIndex &index, X509_STORE *store, const X509_NAME *name,
                X509_OBJECT *found) noexcept {
    int hashed = 0;
    unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
    if (hashed != 1) {
        return 0;
    }
    const Entry *begin = index.entries.data();
    const Entry *end = begin + index.entries.size();
    const Entry *at = std::lower_bound(
        begin, end, hash,
        [](const Entry &entry, unsigned long wanted) { return entry.hash < wanted; });
    int result = 0;
    for (; at != end && at->hash == hash; ++at) {
        X509 *certificate = decoded(index, *at, store);
        if (certificate != nullptr && result == 0 && found != nullptr &&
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

// Asks the CA directory for `name`, as OpenSSL's lookup of the directory
// in the lookup's store would be asked once the bundle holds no certificate
// of that name, and copies every certificate its files brought in into that
// store, each after the bundle's certificates of its subject: a directory
// file may hold other subjects than the one it is named for (a chain, or a
// subject whose hash is alike), and the bundle's come first, as when the
// bundle is loaded whole. Gives the first certificate of `name` in `found`.
int add_from_directory(BundleIndex &index, X509_STORE *store, const X509_NAME *name,
                       X509_OBJECT *found) noexcept {
    StoreContext context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), index.directory.get(), nullptr, nullptr) != 1) {
        return 0;
    }
    X509_OBJECT_free(X509_STORE_CTX_get_obj_by_subject(context.get(), X509_LU_X509, name));
    STACK_OF(X509_OBJECT) *brought = X509_STORE_get0_objects(index.directory.get());
    for (int at = 0; at < sk_X509_OBJECT_num(brought); ++at) {
        X509 *certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(brought, at));
        if (certificate != nullptr) {
            add_subject(index, store, X509_get_subject_name(certificate), nullptr);
            // A certificate the store holds already is taken as added.
            X509_STORE_add_cert(store, certificate);
        }
    }
    X509_OBJECT *first =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509 *certificate = first != nullptr ? X509_OBJECT_get0_X509(first) : nullptr;
    if (certificate == nullptr || X509_OBJECT_set1_X509(found, certificate) != 1) {
        return 0;
    }
    X509_free(certificate);
    return 1;
}

int get_by_subject(X509_LOOKUP *lookup, X509_LOOKUP_TYPE type, const X509_NAME *name,
                   X509_OBJECT *found) noexcept {
    auto *index = static_cast<BundleIndex *>(X509_LOOKUP_get_method_data(lookup));
    if (type != X509_LU_X509 || index == nullptr || name == nullptr) {
        return 0;
    }
    // Whoever reads OpenSSL's error queue after a verification (libcurl, for
    // its messages) finds nothing raised here on it.
    ERR_set_mark();
    X509_STORE *store = X509_LOOKUP_get_store(lookup);
    int result = add_subject(*index, store, name, found);
    if (result == 0 && index->directory) {
        result = add_from_directory(*index, store, name, found);
    }
    ERR_pop_to_mark();
    return result;
}

// Frees the index and, with it, the lookup's method: OpenSSL touches neither
// again once the lookup is being freed.
void free_index(X509_LOOKUP *lookup) noexcept {
    release_index(static_cast<BundleIndex *>(X509_LOOKUP_get_method_data(lookup)));
    X509_LOOKUP_set_method_data(lookup, nullptr);
}

// The index, and the CA directory at `directory` (unless NULL), as the
// lookup of `store`.
bool attach(X509_STORE *store, IndexHandle index, const char *directory) noexcept {
    if (directory != nullptr) {
        index->directory.reset(X509_STORE_new());
        if (!index->directory || X509_STORE_load_path(index->directory.get(), directory) != 1) {
            return false;
        }
    }
    index->method.reset(X509_LOOKUP_meth_new(kLookupName));
    if (!index->method ||
        X509_LOOKUP_meth_set_get_by_subject(index->method.get(), get_by_subject) != 1 ||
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

bool load_sources(X509_STORE *store, const char *bundle, const char *directory) noexcept {
    ERR_set_mark();
    IndexHandle index = read_bundle(bundle);
    ERR_pop_to_mark();
    if (!index) {
        return X509_STORE_load_file(store, bundle) == 1 &&
               (directory == nullptr || X509_STORE_load_path(store, directory) == 1);
    }
    return attach(store, std::move(index), directory);
}

// The check of one certificate on its own, for the fuzz target that declares
// it (tests/fuzz/fuzz-bundle-certificate.cpp).
bool check_bundle_certificate(const unsigned char *der, long length,
                              unsigned long &subject_hash) noexcept {
    return Checker{}.check(der, length, subject_hash);
}

}  // namespace auth_client
