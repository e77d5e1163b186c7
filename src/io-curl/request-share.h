// SPDX-License-Identifier: MIT
// What the built-in backend's requests share beyond the CA store: the
// addresses of the host names they looked up and the TLS sessions they can
// resume. Connections are not shared: each request opens its own.
#pragma once

#include <curl/curl.h>

#include "backend-state.h"
#include "trust-setup.h"

namespace auth_client {

// Gives `handle` the share of looked-up names kept in `state`, made at the
// first request. A handle that trusts through the shared store also shares
// TLS sessions: that share is made anew, with no session in it, whenever the
// store's generation in `trust` is not the one it was made under, since a
// resumed session skips the certificate check and none may outlive the trust
// that admitted it. Without memory for a share the request goes on without
// one. Returns CURLE_OK or the code of the refused setting.
CURLcode use_request_share(CURL *handle, const TrustSetup &trust, BackendState &state) noexcept;

// Drops every looked-up name and every TLS session of `state`, for a
// request whose connection failed: the addresses it tried may be stale, and
// the next request looks the name up again. No handle may hold a share
// meanwhile.
void forget_shared_addresses(BackendState &state) noexcept;

}  // namespace auth_client
