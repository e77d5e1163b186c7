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
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "owned.h"

namespace auth_client {

namespace {

constexpr char kLookupName[] = "auth-client bundle index";
// OpenSSL's provider that offers no algorithm at all.
constexpr char kNullProvider[] = "null";

void release_openssl_memory(void *block) noexcept { OPENSSL_free(block); }

using Bio = Owned<BIO, BIO_free>;
using Certificate = Owned<X509, X509_free>;
using LibraryContext = Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using LookupMethod = Owned<X509_LOOKUP_METHOD, X509_LOOKUP_meth_free>;
using OpenSslText = Owned<char, release_openssl_memory>;
using OpenSslBytes = Owned<unsigned char, release_openssl_memory>;
using Provider = Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload>;

// A certificate of the bundle: where its DER lies in the index's bytes, and
// its subject's hash (the one a CA directory's file names carry).
struct Entry {
    unsigned long hash = 0;
    std::size_t offset = 0;
    long length = 0;
};

// The bundle's certificates, undecoded, found by their subject's hash. It
// belongs to the store's lookup, and it owns the lookup's method, so that
// each lives exactly as long as the store that uses it.
struct BundleIndex {
    std::vector<unsigned char> der;
    // In hash order; certificates of one hash in bundle order.
    std::vector<Entry> entries;
    // Each entry's certificate once decoded (and in the store), or NULL.
    std::vector<Certificate> decoded;
    // Stores are shared between threads, and OpenSSL asks the lookups
    // without holding the store's lock.
    std::mutex mutex;
    LookupMethod method;
};

// `der` decoded into a certificate of `context` (NULL for the default one).
Certificate decode(OSSL_LIB_CTX *context, const unsigned char *der, long length) noexcept {
    X509 *certificate = X509_new_ex(context, nullptr);
    // On failure d2i_X509() frees the object and clears the pointer.
    if (certificate != nullptr && d2i_X509(&certificate, &der, length) == nullptr) {
        return nullptr;
    }
    return Certificate(certificate);
}

// A library context whose only provider is the "null" one: a certificate
// decoded there is checked as OpenSSL's loader checks it, but its public key
// is left undecoded (which is not an error), the costly part of reading it.
struct Checker {
    LibraryContext context{OSSL_LIB_CTX_new()};
    Provider null{context ? OSSL_PROVIDER_load(context.get(), kNullProvider) : nullptr};
};

// Reads the next PEM block of `in` into the index. `end` is set at the end
// of the bundle; false means the bundle is one for OpenSSL's own loader: a
// block it reads otherwise than a plain certificate, or one it refuses.
bool read_block(BIO *in, Checker &checker, BundleIndex &index, bool &end) {
    char *name = nullptr;
    char *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;
    if (PEM_read_bio(in, &name, &header, &data, &length) != 1) {
        end = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
        return end;
    }
    OpenSslText owned_name(name), owned_header(header);
    OpenSslBytes owned_data(data);
    if (std::strcmp(name, PEM_STRING_X509) != 0 || header[0] != '\0') {
        return false;
    }
    Certificate certificate = decode(checker.context.get(), data, length);
    if (!certificate) {
        return false;
    }
    int hashed = 0;
    unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, &hashed);
    if (hashed != 1) {
        return false;
    }
    index.entries.push_back({hash, index.der.size(), length});
    index.der.insert(index.der.end(), data, data + length);
    return true;
}

// The index of the bundle at `path`, or NULL when OpenSSL's own loader is to
// read it (which then fails, or succeeds, as it always has).
std::unique_ptr<BundleIndex> read_bundle(const char *path) {
    Checker checker;
    Bio in(BIO_new_file(path, "r"));
    if (!checker.null || !in) {
        return nullptr;
    }
    auto index = std::make_unique<BundleIndex>();
    for (bool end = false; !end;) {
        if (!read_block(in.get(), checker, *index, end)) {
            return nullptr;
        }
    }
    // A bundle without a certificate is refused; the loader says so.
    if (index->entries.empty()) {
        return nullptr;
    }
    std::stable_sort(index->entries.begin(), index->entries.end(),
                     [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
    index->decoded.resize(index->entries.size());
    return index;
}

// Decodes (once) every certificate of the bundle whose subject is `name`
// into the lookup's store, in bundle order, and gives the first in `found`.
int add_subject(BundleIndex &index, X509_STORE *store, const X509_NAME *name,
                X509_OBJECT *found) noexcept {
    int hashed = 0;
    unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
    if (hashed != 1) {
        return 0;
    }
    auto [first, last] = std::equal_range(
        index.entries.begin(), index.entries.end(), Entry{hash},
        [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
    std::lock_guard lock(index.mutex);
    int result = 0;
    for (auto entry = first; entry != last; ++entry) {
        Certificate &certificate = index.decoded[entry - index.entries.begin()];
        if (!certificate) {
            certificate = decode(nullptr, index.der.data() + entry->offset, entry->length);
            if (!certificate || X509_STORE_add_cert(store, certificate.get()) != 1) {
                certificate.reset();
                continue;
            }
        }
        if (result == 0 && X509_NAME_cmp(X509_get_subject_name(certificate.get()), name) == 0 &&
            X509_OBJECT_set1_X509(found, certificate.get()) == 1) {
            // OpenSSL's lookups hand out a certificate the store holds
            // without a reference of their own: the caller takes one.
            X509_free(certificate.get());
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
    delete static_cast<BundleIndex *>(X509_LOOKUP_get_method_data(lookup));
    X509_LOOKUP_set_method_data(lookup, nullptr);
}

// The index as the first lookup of `store`.
bool attach(X509_STORE *store, std::unique_ptr<BundleIndex> index) noexcept {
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
    std::unique_ptr<BundleIndex> index;
    ERR_set_mark();
    try {
        index = read_bundle(path);
    } catch (const std::bad_alloc &) {
        index.reset();
    }
    ERR_pop_to_mark();
    if (!index) {
        return X509_STORE_load_file(store, path) == 1;
    }
    return attach(store, std::move(index));
}

}  // namespace auth_client
