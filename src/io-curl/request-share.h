// SPDX-License-Identifier: MIT
// What the built-in backend's requests share beyond the CA store: the
// addresses of the host names they looked up and the TLS sessions they can
// resume. Connections are not shared: each request opens its own.
#pragma once

#include <curl/curl.h>

#include "trust-store.h"

namespace auth_client {

// Gives `handle` the process's share, which is made at the first request and
// made anew, with no TLS session in it, whenever `trust` says the store was
// read again: a resumed session skips the certificate check, so none may
// outlive the trust that admitted it. A handle that does not trust through
// the shared store gets no share. Without memory for a share the request
// goes on without one. Returns CURLE_OK or the code of the refused setting.
CURLcode use_request_share(CURL *handle, const TrustSetup &trust) noexcept;

}  // namespace auth_client
