// SPDX-License-Identifier: MIT
// The CA store of the built-in backend, parsed once per process and shared by
// every request's TLS context instead of being read again for each new handle.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

namespace auth_client {

// How a handle was set up to trust servers.
struct TrustSetup {
    // CURLE_OK, the code of the setting that libcurl refused, or
    // CURLE_SSL_CACERT_BADFILE when the CA bundle cannot be read.
    CURLcode code = CURLE_OK;
    // libcurl's TLS backend is the OpenSSL this library is built with: the
    // handle's TLS contexts must go through prepare_tls_context().
    bool openssl = false;
    // The shared store the contexts get, or NULL: the bundle cannot be read
    // (`code` says so), or libcurl loads what it trusts itself, for this
    // handle alone (another TLS backend, or no default bundle).
    X509_STORE *store = nullptr;
    // The store was read again, or dropped, for this request: whatever
    // earlier requests were admitted under no longer holds.
    bool renewed = false;
};

// Prepares `handle` to trust what libcurl's defaults trust (its CA bundle and
// CA path) through the shared store, read again when the bundle file or the
// CA directory changes. Where libcurl's TLS backend is not the OpenSSL this
// library is built with, the handle keeps libcurl's own loading. A bundle
// that cannot be read (missing, unreadable, no certificate in it) fails the
// request before it connects, as libcurl would after: the code is
// CURLE_SSL_CACERT_BADFILE and `detail` (the handle's error buffer) says
// "error setting certificate file: PATH".
TrustSetup use_shared_trust_store(CURL *handle, char (&detail)[CURL_ERROR_SIZE]) noexcept;

// For each TLS context (an SSL_CTX) of a handle whose setup said `openssl`,
// from libcurl's TLS context callback, after libcurl has set the context up
// and before it sets the verification flags (partial chains, trusted first)
// on whatever store the context then holds: installs `store` (unless NULL)
// and switches TLS key logging off.
void prepare_tls_context(void *ssl_ctx, X509_STORE *store) noexcept;

}  // namespace auth_client
