// SPDX-License-Identifier: MIT
#include "request-share.h"

#include "transport-policy.h"

namespace auth_client {

namespace {

// A share of DNS answers, and of TLS sessions when `sessions` is set; NULL
// when memory runs out. libcurl keeps a name's addresses for the handle's
// DNS cache timeout (kDnsCacheSeconds) and a few sessions of its own
// choosing, the oldest dropped first.
//
// No lock functions are set: no two handles ever use a share at once (see
// Threads in the public header). The threaded resolver's threads never touch
// it; libcurl files their answers from the calling thread.
ShareHandle make_share(bool sessions) noexcept {
    ShareHandle share(curl_share_init());
    if (share &&
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        (!sessions || curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
                          CURLSHE_OK)) {
        return share;
    }
    return nullptr;
}

}  // namespace

CURLcode use_request_share(CURL *handle, const TrustSetup &trust, BackendState &state) noexcept {
    if (trust.generation != state.trusted_generation) {
        state.trusted.reset();
        state.trusted_generation = trust.generation;
    }
    bool sessions = trust.store != nullptr;
    ShareHandle &share = sessions ? state.trusted : state.names_only;
    if (!share) {
        share = make_share(sessions);
    }
    CURLcode code = curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
    if (code == CURLE_OK && share) {
        code = curl_easy_setopt(handle, CURLOPT_SHARE, share.get());
    }
    return code;
}

void forget_shared_addresses(BackendState &state) noexcept {
    state.trusted.reset();
    state.names_only.reset();
}

}  // namespace auth_client
