// SPDX-License-Identifier: MIT
// What the built-in backend allows each request, named once; the public
// header's macros give the time and redirect limits to users and bindings.
#pragma once

#include <curl/curl.h>

#include <cstddef>

#include "auth-client.h"

namespace auth_client {

// Requests and redirects may only use https: a 307 or 308 to plain http
// would resend the credentials in the clear.
inline constexpr char kAllowedProtocols[] = "https";
// TLS 1.0 and 1.1 are deprecated (RFC 8996), whatever OpenSSL's
// configuration would allow.
inline constexpr long kMinimumTlsVersion = CURL_SSLVERSION_TLSv1_2;

// How long one request may take in all, the connection included.
inline constexpr long kTimeoutSeconds = AUTH_CLIENT_TIMEOUT_SECONDS;
inline constexpr long kTimeoutMilliseconds = kTimeoutSeconds * 1000;
// The built-in backend keeps at most this many bytes of an answer: as much
// as the result buffer can show.
inline constexpr std::size_t kKeptBodyLimit = AUTH_CLIENT_RESULT_SIZE - 1;
// The block an answer is first kept in; it doubles as the answer grows, up
// to kKeptBodyLimit + 1 bytes. Most answers (a token, a status) fit in it.
inline constexpr std::size_t kFirstAnswerBlock = 1024;
// The header and trailer bytes of one request's answers (interim ones and
// redirects included) at most, below libcurl's own limit for headers (which
// counts no trailers), so that no server can make the kept headers grow
// without end.
inline constexpr std::size_t kAnswerHeadersLimit = 256 * 1024;
// Redirects one request follows at most: libcurl's own default from 8.3 on
// (7.88 follows a loop without end).
inline constexpr long kMaxRedirects = AUTH_CLIENT_MAX_REDIRECTS;
// How long the built-in backend reuses a host name's addresses for later
// requests: libcurl's own default, named here because the answers are
// reused by every request of the process.
inline constexpr long kDnsCacheSeconds = 60;

}  // namespace auth_client
