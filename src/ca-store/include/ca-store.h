// SPDX-License-Identifier: MIT
// The CA store: what the library trusts, read from a CA bundle and a CA
// directory as OpenSSL's own loading reads them, once, and read again when
// either changes. It needs OpenSSL alone; the transport hands the store to
// its TLS contexts.
#pragma once

#include <openssl/x509_vfy.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>

#include "owned.h"

namespace auth_client {

class CaStore {
public:
    CaStore() noexcept = default;
    CaStore(const CaStore &) = delete;
    CaStore &operator=(const CaStore &) = delete;

    // The store for the PEM bundle at `bundle` and the CA directory at
    // `directory` (NULL for none), read again when either changed since the
    // last call; NULL when the bundle cannot be read (or memory ran out).
    // The store trusts what a store filled by X509_STORE_load_file(bundle)
    // and then X509_STORE_load_path(directory) trusts, with every verdict
    // alike; it carries no verification flags. It stays valid until the
    // next call or the CaStore's end.
    X509_STORE *current(const char *bundle, const char *directory) noexcept;

    // Changes whenever current() reads the store again or drops it: whatever
    // was admitted under an earlier generation no longer holds.
    std::uint64_t generation() const noexcept { return generation_; }

private:
    // What tells one file or directory from another (ca-store.cpp).
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};

        bool operator==(const FileIdentity &other) const noexcept;
    };
    static bool identify(const char *path, FileIdentity &identity) noexcept;
    bool older_than(const timespec &read_at) const noexcept;

    Owned<X509_STORE, X509_STORE_free> store_;
    FileIdentity bundle_;
    FileIdentity directory_;
    // File times come from a clock that ticks every few milliseconds, so a
    // change made in the same tick as the one read last would keep their
    // identities. Until the sources are older than a reading of them, each
    // call reads them again.
    bool settled_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace auth_client
