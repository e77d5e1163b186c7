// SPDX-License-Identifier: MIT
// TCP Fast Open for the built-in backend's requests, and the error detail
// that libcurl 7.88 would lose with it.
//
// With Fast Open, connect() returns before the SYN goes out to a server that
// gave this machine a cookie; libcurl 7.88 then records a failing
// getpeername() ("Transport endpoint is not connected") as the transfer's
// detail, and its error buffer keeps only a transfer's first detail, so every
// later failure would carry that one. The error buffer is therefore set aside
// from the moment a socket is made until the TLS context is (the TCP
// connection is up by then), and a connection that fails meanwhile gets its
// detail here, as libcurl words it without Fast Open.
#pragma once

#include <curl/curl.h>

namespace auth_client {

// A request's error buffer and the handle it belongs to.
struct ErrorBuffer {
    CURL *handle = nullptr;
    char text[CURL_ERROR_SIZE] = "";
};

// Installs `errors` as the handle's error buffer and turns Fast Open on,
// unless a proxy is configured (its failures come while the buffer would be
// set aside) or `restored` is false: Fast Open needs the handle's TLS context
// callback to call restore_error_buffer(). Returns CURLE_OK or the code of
// the setting that libcurl refused.
CURLcode use_fast_open(CURL *handle, ErrorBuffer &errors, bool restored) noexcept;

// Puts the error buffer back in place; called from the TLS context callback.
void restore_error_buffer(ErrorBuffer &errors) noexcept;

// After the transfer: `code`, or CURLE_COULDNT_CONNECT when no connection to
// the server came about, with the detail "Failed to connect to HOST port
// PORT: <reason>" where libcurl left none (or a TLS failure's).
CURLcode name_connection_failure(ErrorBuffer &errors, CURLcode code) noexcept;

}  // namespace auth_client
