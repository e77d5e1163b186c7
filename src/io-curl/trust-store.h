// SPDX-License-Identifier: MIT
// The CA store of the built-in backend, parsed once per process and shared by
// every request's TLS context instead of being read again for each new handle.
#pragma once

#include <curl/curl.h>

namespace auth_client {

// How a handle was set up to trust servers.
struct TrustSetup {
    // CURLE_OK, or the code of the setting that libcurl refused.
    CURLcode code = CURLE_OK;
    // The handle trusts through the shared store (otherwise libcurl loads
    // the CA bundle and CA path itself, for this handle alone).
    bool shared = false;
    // The store was read again, or dropped, for this request: whatever
    // earlier requests were admitted under no longer holds.
    bool renewed = false;
};

// Prepares `handle` to trust what libcurl's defaults trust (its CA bundle and
// CA path) through the shared store, read again when the bundle file or the
// CA directory changes. Where libcurl's TLS backend is not the OpenSSL this
// library is built with, or the bundle cannot be read, the handle keeps
// libcurl's own loading (which then reports an unreadable bundle itself).
// With OpenSSL, TLS key logging is switched off for the handle's connections
// either way.
TrustSetup use_shared_trust_store(CURL *handle) noexcept;

}  // namespace auth_client
