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
    kSharedOnce,       // one X509_STORE read once, given to each handle's SSL_CTX
    kMultiCache,       // every handle run through one multi handle, whose CA cache
                       // libcurl keeps (it does only without a CA path)
    kMultiCacheNoPath  // the same with the CA path unset
};

// What the hand-written client keeps between its requests besides the CA
// store; every request still gets a new handle and a new connection.
enum class Share {
    kNothing,
    kFreshConnection,        // what a new connection can use again: DNS answers and
                             // TLS sessions (one libcurl share)
    kFreshConnectionHttp11,  // the same, offering HTTP/1.1 alone instead of HTTP/2
                             // too: what the built-in backend shares
    kFastOpenHttp11          // the same with TCP Fast Open, which the built-in
                             // backend never asks for
};

// One request: a POST of `body` when it is not null, a GET otherwise. True
// on a 200, whose body then is in `answer`.
bool handwritten_request(Store store, Share share, const std::string &url, const std::string *body,
                         std::string &answer);

// JSON text of a string, quotes and backslashes escaped (enough for the
// plain ASCII the benchmarks send).
std::string json_string(const std::string &text);

// Posts the credentials to `url`; true on a 200 whose JSON answer holds a
// string "token", which then goes into `token`.
bool handwritten_login(Store store, Share share, const std::string &url, const std::string &email,
                       const std::string &password, std::string &token);

}  // namespace bench
