// SPDX-License-Identifier: MIT
// The parts of the built-in IO backend that libcurl calls or that word its
// failures; its entries are reached through its table (io-curl.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "heap.h"
#include "io-curl.h"
#include "transport-policy.h"

namespace auth_client {

// The answer received so far: `data` is NULL until the first write, then a
// block of `size` bytes (from kFirstAnswerBlock, doubling as the answer
// grows, up to kKeptBodyLimit + 1), NUL-terminated after `len` bytes. A
// std::vector would tie the library to the C++ runtime, and wipe nothing.
struct curl_buf {
    HeapText data;
    std::size_t len = 0;
    std::size_t size = 0;
};

// libcurl calls back into the backend in three places, and none calls
// anything of libcurl: curl_write_cb (CURLOPT_WRITEFUNCTION) copies the bytes
// it is given, curl_header_cb (CURLOPT_HEADERFUNCTION, answer-framing.h)
// reads the header lines it is given, and the TLS context callback
// (CURLOPT_SSL_CTX_FUNCTION, in io-curl.cpp) works on the OpenSSL context it
// is handed (trust-setup.h, answer-framing.h).
// The error buffer is set once, before anything else, and stays.

// A failed request's message: libcurl's `text` for the error, followed by its
// `details` in parentheses when they say more, as in "Couldn't resolve host
// name (Could not resolve host: x)". libcurl's details name hosts and what
// servers said; details that quote the query of `url` or the `body` (NULL
// for none), where the secrets travel, are left out all the same. NULL when
// memory runs out.
char *curl_failure_message(const char *text, const char *details, const char *url,
                           const char *body) noexcept;

// libcurl's write callback: keeps what fits of the `size` x `count` bytes in
// the curl_buf `buf`, growing its block as needed, and reports them all
// taken; 0 when memory runs out, which makes libcurl fail the transfer.
std::size_t curl_write_cb(char *bytes, std::size_t size, std::size_t count, void *buf) noexcept;

}  // namespace auth_client
