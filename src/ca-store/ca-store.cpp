// SPDX-License-Identifier: MIT
#include "ca-store.h"

#include <openssl/err.h>
#include <sys/stat.h>

#include <initializer_list>

#include "bundle-index.h"

namespace auth_client {

namespace {

using StoreHandle = Owned<X509_STORE, X509_STORE_free>;

bool same_time(const timespec &a, const timespec &b) noexcept {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const timespec &a, const timespec &b) noexcept {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

timespec coarse_now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// The bundle and the CA directory, as OpenSSL's loading reads them.
StoreHandle load_store(const char *bundle, const char *directory) noexcept {
    StoreHandle store(X509_STORE_new());
    if (store && load_sources(store.get(), bundle, directory)) {
        return store;
    }
    // Whoever reads OpenSSL's error queue next (libcurl, for its messages)
    // finds nothing of this.
    ERR_clear_error();
    return nullptr;
}

}  // namespace

// A replaced file (as update-ca-certificates writes the bundle) has a new
// inode, an edited one a new size or modification time, one whose mode
// changed (chmod 000) or that was edited with its size and modification time
// put back a new change time. A directory's times change whenever an entry
// is added, removed or renamed, which is how the tools that install CAs add,
// remove or re-key a root there (a file in it edited in place under its name
// is not seen).
bool CaStore::FileIdentity::operator==(const FileIdentity &other) const noexcept {
    return device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
}

// The identity of `path`; false when it cannot be found. A CA directory that
// is not there (or not set) keeps an identity of its own, so one appearing
// later is seen.
bool CaStore::identify(const char *path, FileIdentity &identity) noexcept {
    struct stat status = {};
    if (path == nullptr || stat(path, &status) != 0) {
        identity = {};
        return false;
    }
    identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return true;
}

// Whether every time of the sources lies before `read_at`.
bool CaStore::older_than(const timespec &read_at) const noexcept {
    for (const FileIdentity *file : {&bundle_, &directory_}) {
        if (!earlier(file->modified, read_at) || !earlier(file->changed, read_at)) {
            return false;
        }
    }
    return true;
}

X509_STORE *CaStore::current(const char *bundle, const char *directory) noexcept {
    timespec read_at = coarse_now();
    FileIdentity bundle_now;
    FileIdentity directory_now;
    if (!identify(bundle, bundle_now)) {
        if (store_) {
            store_.reset();
            ++generation_;
        }
        return nullptr;
    }
    identify(directory, directory_now);
    if (!store_ || !settled_ || !(bundle_now == bundle_) || !(directory_now == directory_)) {
        store_ = load_store(bundle, directory);
        bundle_ = bundle_now;
        directory_ = directory_now;
        settled_ = older_than(read_at);
        ++generation_;
    }
    return store_.get();
}

}  // namespace auth_client
