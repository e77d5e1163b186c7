// SPDX-License-Identifier: MIT
// How a handle trusts servers: through the backend's CA store, shared by
// every request's TLS context instead of being read again for each new handle.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <cstdint>

namespace auth_client {

// How a handle was set up to trust servers.
struct TrustSetup {
    // CURLE_OK, or the code of the setting that libcurl refused.
    CURLcode code = CURLE_OK;
    // libcurl's TLS backend is the OpenSSL this library is built with: the
    // handle's TLS contexts must go through prepare_tls_context().
    bool openssl = false;
    // The shared store the contexts get, or NULL: libcurl then loads the CA
    // bundle and CA path itself, for this handle alone.
    X509_STORE *store = nullptr;
    // The store's generation (CaStore::generation()): what was admitted under
    // another one no longer holds.
    std::uint64_t generation = 0;
};

// Prepares `handle` to trust what libcurl's defaults trust (its CA bundle and
// CA path) through the backend's CA store. Where libcurl's TLS backend is not
// the OpenSSL this library is built with, or the bundle cannot be read, the
// handle keeps libcurl's own loading (which then reports an unreadable bundle
// itself).
TrustSetup use_shared_trust_store(CURL *handle) noexcept;

// For each TLS context (an SSL_CTX) of a handle whose setup said `openssl`,
// from libcurl's TLS context callback: installs `store` (unless NULL) with
// the verification flags libcurl set on the store it made, and switches TLS
// key logging off. The store then notes, for chain_refused(), each chain its
// check refuses.
void prepare_tls_context(void *ssl_ctx, X509_STORE *store) noexcept;

// Whether OpenSSL's check through the shared store refused a server's chain
// since forget_refused_chains(): its own verdict, which libcurl does not
// always pass on (OpenSSL 3.0 failing a bad signature as an error of its
// own, say, which libcurl 7.88 and 8.14 report as a handshake failure).
// Calls never overlap, and checks run on the calling thread, inside libcurl.
bool chain_refused() noexcept;
void forget_refused_chains() noexcept;

}  // namespace auth_client
