// SPDX-License-Identifier: MIT
// What kind of failure (an AUTH_CLIENT_KIND_ value) a request of the built-in
// backend met, from libcurl's result code and the backend's own checks: the
// one table, so that every libcurl release gives the same kind for the same
// fault whatever its words.
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "answer-framing.h"

namespace auth_client {

// The kind of a transfer that libcurl ended with `code` (not CURLE_OK) on
// `handle`. `in_headers` says that the transfer stopped inside an answer's
// header section, where libcurl 7.x reports a header line longer than it
// takes as running out of memory; `openssl`, that libcurl's TLS backend is
// the OpenSSL this library is built with, whose verdicts on certificates
// CURLINFO_SSL_VERIFYRESULT then gives; `chain_refused`, that OpenSSL's
// check refused a chain of the transfer (trust-setup.h).
std::int32_t curl_code_kind(CURL *handle, CURLcode code, bool in_headers, bool openssl,
                            bool chain_refused) noexcept;

// The kind of an answer refused for `fault` (not none).
std::int32_t framing_fault_kind(FramingFault fault) noexcept;

}  // namespace auth_client
