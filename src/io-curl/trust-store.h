// SPDX-License-Identifier: MIT
// The CA store of the built-in backend, parsed once per process and shared by
// every request's TLS context instead of being read again for each new handle.
#pragma once

#include <curl/curl.h>

namespace auth_client {

// Prepares `handle` to trust what libcurl's defaults trust (its CA bundle and
// CA path) through the shared store, re-read when the bundle file changes.
// Where libcurl's TLS backend is not the OpenSSL this library is built with,
// or the bundle cannot be read, the handle keeps libcurl's own loading (which
// then reports an unreadable bundle itself). With OpenSSL, TLS key logging is
// switched off for the handle's connections either way. Returns CURLE_OK or
// the code of the setting that libcurl refused.
CURLcode use_shared_trust_store(CURL *handle) noexcept;

}  // namespace auth_client
