// SPDX-License-Identifier: MIT
#include "request-share.h"

#include "owned.h"

namespace auth_client {

namespace {

using ShareHandle = Owned<CURLSH, curl_share_cleanup>;

// A share of DNS answers and TLS sessions; NULL when memory runs out. libcurl
// keeps a name's addresses for the handle's DNS cache timeout and at most 8
// sessions, the oldest dropped first.
//
// No lock functions are set: calls into the library must not overlap (the
// public header says so), so no two handles ever use the share at once. The
// threaded resolver's threads never touch it; libcurl files their answers
// from the calling thread.
ShareHandle make_share() noexcept {
    ShareHandle share(curl_share_init());
    if (share &&
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
            CURLSHE_OK) {
        return share;
    }
    return nullptr;
}

// Made at the first request, after libcurl's global initialisation (the
// first handle's), and released at exit or when the library is unloaded,
// before OpenSSL's own cleanup at exit. Every handle is cleaned up by the
// end of its request, so none holds the share when it is replaced or
// released. A child after fork goes on with a copy of it.
ShareHandle &process_share() noexcept {
    static ShareHandle share;
    return share;
}

}  // namespace

CURLcode use_request_share(CURL *handle, const TrustSetup &trust) noexcept {
    ShareHandle &share = process_share();
    if (trust.renewed) {
        share.reset();
    }
    if (trust.store == nullptr) {
        return CURLE_OK;
    }
    if (!share) {
        share = make_share();
    }
    return share ? curl_easy_setopt(handle, CURLOPT_SHARE, share.get()) : CURLE_OK;
}

}  // namespace auth_client
