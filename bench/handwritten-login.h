// SPDX-License-Identifier: MIT
// Logins written by hand with libcurl and yyjson, the way a host would write
// them without the library, with the built-in backend's options: a new
// handle per request, the JSON content type, https only with TLS 1.2 or
// later, 30 seconds in all, at most 30 redirects, from https to https only.
#pragma once

#include <string>

namespace bench {

// How the hand-written client gets its CA store.
enum class Store {
    kLibcurls,         // libcurl reads the bundle for every new handle
    kSharedOnce,       // one X509_STORE read once, given to each handle's SSL_CTX,
                       // with one share of DNS answers and TLS sessions, and
                       // TCP Fast Open, as the built-in backend has them
    kMultiCache,       // every handle run through one multi handle, whose CA cache
                       // libcurl keeps (it does only without a CA path)
    kMultiCacheNoPath  // the same with the CA path unset
};

// Posts the credentials to `url`; true on a 200 whose JSON answer holds a
// string "token", which then goes into `token`.
bool handwritten_login(Store store, const std::string &url, const std::string &email,
                       const std::string &password, std::string &token);

}  // namespace bench
