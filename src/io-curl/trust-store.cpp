// SPDX-License-Identifier: MIT
#include "trust-store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace auth_client {

namespace {

constexpr char kOpenSslPrefix[] = "OpenSSL/";

struct StoreFree {
    void operator()(X509_STORE *store) const noexcept { X509_STORE_free(store); }
};
using StoreHandle = std::unique_ptr<X509_STORE, StoreFree>;

// What tells one bundle file from another: a replaced file (as
// update-ca-certificates writes it) has a new inode, an edited one a new
// size or modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_seconds = 0;
    long long modified_nanoseconds = 0;

    bool operator==(const FileIdentity &) const = default;
};

bool identify(const char *path, FileIdentity &identity) noexcept {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return false;
    }
    identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                status.st_mtim.tv_nsec};
    return true;
}

struct SharedStore {
    StoreHandle store;
    FileIdentity bundle;
};

// Made at the first request, after libcurl has initialised OpenSSL, so that
// its release (at exit, or when the library is unloaded) runs before
// OpenSSL's own cleanup at exit.
SharedStore &shared() noexcept {
    static SharedStore shared_store;
    return shared_store;
}

// libcurl hands its TLS backend's contexts to the callback; an X509_STORE
// fits them only when that backend is the OpenSSL this library is linked with.
bool tls_backend_is_our_openssl() noexcept {
    const char *tls = curl_version_info(CURLVERSION_NOW)->ssl_version;
    constexpr std::size_t prefix = sizeof kOpenSslPrefix - 1;
    return tls != nullptr && std::strncmp(tls, kOpenSslPrefix, prefix) == 0 &&
           std::strtoul(tls + prefix, nullptr, 10) == OPENSSL_version_major();
}

// The bundle and the CA path, as libcurl itself would load them.
StoreHandle load_store(const char *bundle, const char *directory) noexcept {
    StoreHandle store(X509_STORE_new());
    if (store && X509_STORE_load_file(store.get(), bundle) == 1 &&
        (directory == nullptr || X509_STORE_load_path(store.get(), directory) == 1)) {
        return store;
    }
    // libcurl reads OpenSSL's error queue for its own messages.
    ERR_clear_error();
    return nullptr;
}

// The shared store for `bundle`, read again when the file changed; NULL when
// it cannot be read.
X509_STORE *current_store(const char *bundle, const char *directory) noexcept {
    SharedStore &s = shared();
    FileIdentity now;
    if (!identify(bundle, now)) {
        s.store.reset();
        return nullptr;
    }
    if (!s.store || !(now == s.bundle)) {
        s.store = load_store(bundle, directory);
        s.bundle = now;
    }
    return s.store.get();
}

// Runs for each new TLS connection, after libcurl has set up the context.
CURLcode prepare_tls_context(CURL *, void *ssl_ctx, void *shared_store) noexcept {
    auto *context = static_cast<SSL_CTX *>(ssl_ctx);
    // libcurl installs a key logger when SSLKEYLOGFILE is set; no secret of
    // this library's connections goes there.
    SSL_CTX_set_keylog_callback(context, nullptr);
    if (shared_store != nullptr) {
        auto *store = static_cast<X509_STORE *>(shared_store);
        // The verification flags libcurl gave the (empty) store it made.
        X509_STORE_set_flags(store, X509_VERIFY_PARAM_get_flags(
                                        X509_STORE_get0_param(SSL_CTX_get_cert_store(context))));
        SSL_CTX_set1_cert_store(context, store);
    }
    return CURLE_OK;
}

}  // namespace

CURLcode use_shared_trust_store(CURL *handle) noexcept {
    if (!tls_backend_is_our_openssl()) {
        return CURLE_OK;
    }
    const char *bundle = nullptr;
    const char *directory = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory);
    X509_STORE *store = bundle != nullptr ? current_store(bundle, directory) : nullptr;

    curl_ssl_ctx_callback prepare = prepare_tls_context;
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, prepare);
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, static_cast<void *>(store));
    }
    if (code == CURLE_OK && store != nullptr) {
        // libcurl loads nothing itself; the shared store holds the same.
        code = curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char *>(nullptr));
        if (code == CURLE_OK) {
            code = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        }
    }
    return code;
}

}  // namespace auth_client
