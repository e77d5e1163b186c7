// SPDX-License-Identifier: MIT
#include "trust-store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "bundle-index.h"
#include "owned.h"

namespace auth_client {

namespace {

constexpr char kOpenSslPrefix[] = "OpenSSL/";

using StoreHandle = Owned<X509_STORE, X509_STORE_free>;

// What tells one file or directory from another: a replaced one (as
// update-ca-certificates writes the bundle) has a new inode, an edited one a
// new size or modification time, one whose mode changed (chmod 000) or that
// was edited with its size and modification time put back a new change
// time. A directory's times change whenever an entry is added, removed or
// renamed, which is how the tools that install CAs add, remove or re-key a
// root there (a file in it edited in place under its name is not seen).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity &other) const noexcept {
        return device == other.device && inode == other.inode && size == other.size &&
               same_time(modified, other.modified) && same_time(changed, other.changed);
    }

private:
    static bool same_time(const timespec &a, const timespec &b) noexcept {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

// The identity of `path`; false when it cannot be found.
bool identify(const char *path, FileIdentity &identity) noexcept {
    struct stat status {};
    if (path == nullptr || stat(path, &status) != 0) {
        return false;
    }
    identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return true;
}

// What the store was read from. A CA directory that is not there (or not
// set) counts as an identity of its own, so one appearing later is seen.
struct Sources {
    FileIdentity bundle;
    FileIdentity directory;

    bool operator==(const Sources &) const noexcept = default;
};

struct SharedStore {
    StoreHandle store;
    Sources sources;
    // File times come from a clock that ticks every few milliseconds, so a
    // change made in the same tick as the one read last would keep their
    // identities. Until the sources are older than a reading of them, each
    // request reads them again.
    bool settled = false;
};

timespec coarse_now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool earlier(const timespec &a, const timespec &b) noexcept {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Whether every time of `sources` lies before `read_at`.
bool older_than(const Sources &sources, const timespec &read_at) noexcept {
    for (const FileIdentity *file : {&sources.bundle, &sources.directory}) {
        if (!earlier(file->modified, read_at) || !earlier(file->changed, read_at)) {
            return false;
        }
    }
    return true;
}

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

// The bundle and the CA path, as libcurl itself would load them (the
// bundle's certificates decoded as chains need them).
StoreHandle load_store(const char *bundle, const char *directory) noexcept {
    StoreHandle store(X509_STORE_new());
    if (store && load_bundle(store.get(), bundle) &&
        (directory == nullptr || X509_STORE_load_path(store.get(), directory) == 1)) {
        return store;
    }
    // libcurl reads OpenSSL's error queue for its own messages.
    ERR_clear_error();
    return nullptr;
}

// The shared store for `bundle` and `directory`, read again when either
// changed; NULL when the bundle cannot be read.
X509_STORE *current_store(const char *bundle, const char *directory, bool &renewed) noexcept {
    SharedStore &s = shared();
    timespec read_at = coarse_now();
    Sources now;
    if (!identify(bundle, now.bundle)) {
        renewed = s.store != nullptr;
        s.store.reset();
        return nullptr;
    }
    identify(directory, now.directory);
    if (!s.store || !s.settled || !(now == s.sources)) {
        s.store = load_store(bundle, directory);
        s.sources = now;
        s.settled = older_than(now, read_at);
        renewed = true;
    }
    return s.store.get();
}

}  // namespace

TrustSetup use_shared_trust_store(CURL *handle) noexcept {
    TrustSetup setup;
    setup.openssl = tls_backend_is_our_openssl();
    if (!setup.openssl) {
        return setup;
    }
    const char *bundle = nullptr;
    const char *directory = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory);
    setup.store = bundle != nullptr ? current_store(bundle, directory, setup.renewed) : nullptr;
    if (setup.store != nullptr) {
        // libcurl loads nothing itself; the shared store holds the same.
        setup.code = curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char *>(nullptr));
        if (setup.code == CURLE_OK) {
            setup.code = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        }
    }
    return setup;
}

void prepare_tls_context(void *ssl_ctx, X509_STORE *store) noexcept {
    auto *context = static_cast<SSL_CTX *>(ssl_ctx);
    // libcurl installs a key logger when SSLKEYLOGFILE is set; no secret of
    // this library's connections goes there.
    SSL_CTX_set_keylog_callback(context, nullptr);
    if (store != nullptr) {
        SSL_CTX_set1_cert_store(context, store);
    }
}

}  // namespace auth_client
