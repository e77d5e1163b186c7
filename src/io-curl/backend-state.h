// SPDX-License-Identifier: MIT
// What the built-in backend keeps from one request to the next: the CA store
// and what requests share (looked-up names, TLS sessions).
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "ca-store.h"
#include "owned.h"

namespace auth_client {

using ShareHandle = Owned<CURLSH, curl_share_cleanup>;

struct BackendState {
    CaStore ca;
    // Handles that trust through the shared store keep their names and TLS
    // sessions in `trusted`, made under the store's generation
    // `trusted_generation`; the others (another TLS backend, say, whose
    // sessions follow a store this library does not watch) share names alone,
    // in `names_only`.
    ShareHandle trusted;
    std::uint64_t trusted_generation = 0;
    ShareHandle names_only;
};

// The process's one backend state, made at the first request; each attempt
// at a request fetches it once its handle is made, and hands it on.
BackendState &backend_state() noexcept;

}  // namespace auth_client
