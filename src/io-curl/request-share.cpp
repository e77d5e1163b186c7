// SPDX-License-Identifier: MIT
#include "request-share.h"

#include "owned.h"
#include "transport-policy.h"

namespace auth_client {

namespace {

using ShareHandle = Owned<CURLSH, curl_share_cleanup>;

// A share of DNS answers, and of TLS sessions when `sessions` is set; NULL
// when memory runs out. libcurl keeps a name's addresses for the handle's
// DNS cache timeout and at most 8 sessions, the oldest dropped first.
//
// No lock functions are set: calls into the library must not overlap (the
// public header says so), so no two handles ever use a share at once. The
// threaded resolver's threads never touch it; libcurl files their answers
// from the calling thread.
ShareHandle make_share(bool sessions) noexcept {
    ShareHandle share(curl_share_init());
    if (share &&
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        (!sessions || curl_share_setopt(share.get(), CURLSHOPT_SHARE,
                                        CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK)) {
        return share;
    }
    return nullptr;
}

// Handles that trust through the shared store keep their names and sessions
// in `trusted`; the others (another TLS backend, say, whose sessions follow
// a store this library does not watch) share names alone, in `names_only`.
//
// Made at the first request, after libcurl's global initialisation (the
// first handle's), and released at exit or when the library is unloaded,
// before OpenSSL's own cleanup at exit. Every handle is cleaned up by the
// end of its request, so none holds a share when it is replaced or
// released. A child after fork goes on with a copy of them.
struct Shares {
    ShareHandle trusted;
    ShareHandle names_only;
};

Shares &process_shares() noexcept {
    static Shares shares;
    return shares;
}

}  // namespace

CURLcode use_request_share(CURL *handle, const TrustSetup &trust) noexcept {
    Shares &shares = process_shares();
    if (trust.renewed) {
        shares.trusted.reset();
    }
    bool sessions = trust.store != nullptr;
    ShareHandle &share = sessions ? shares.trusted : shares.names_only;
    if (!share) {
        share = make_share(sessions);
    }
    CURLcode code = curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
    if (code == CURLE_OK && share) {
        code = curl_easy_setopt(handle, CURLOPT_SHARE, share.get());
    }
    return code;
}

void forget_shared_addresses() noexcept {
    Shares &shares = process_shares();
    shares.trusted.reset();
    shares.names_only.reset();
}

}  // namespace auth_client
