// SPDX-License-Identifier: MIT
// What the built-in backend checks of an answer's framing as it arrives,
// beyond what libcurl checks itself: that its length is not ambiguous, that
// an answer delimited by the end of its connection was not cut, and that its
// headers and trailers stay within kAnswerHeadersLimit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace auth_client {

enum class FramingFault {
    none,
    headers_too_long,     // headers and trailers passed kAnswerHeadersLimit
    conflicting_lengths,  // Content-Length values that differ
    cut_at_close,         // ended with its connection, without TLS close_notify
};

// The framing of one request's answers, redirects and interim answers
// included, as the header lines and TLS alerts come in.
struct AnswerFraming {
    // Every header and trailer byte of the request's answers so far.
    std::size_t header_bytes = 0;
    // Where the next line belongs: a status line is expected at the start
    // and after each header section ends.
    bool in_headers = false;
    // Of the answer whose header section came last.
    long status = 0;
    bool has_length = false;
    std::uint64_t length = 0;
    bool chunked = false;
    // The request's TLS contexts report alerts here (watch_close_notify());
    // without that nothing can tell a clean end of a connection.
    bool close_watched = false;
    bool close_notified = false;
    FramingFault fault = FramingFault::none;
};

// libcurl's header callback (CURLOPT_HEADERFUNCTION), for every status,
// header and trailer line of every answer: follows `framing` (an
// AnswerFraming) and stops the transfer, by taking no byte, at the first
// fault. Calls nothing of libcurl.
std::size_t curl_header_cb(char *bytes, std::size_t size, std::size_t count,
                           void *framing) noexcept;

// The fault of a transfer that libcurl completed: a final answer delimited
// by the end of its connection counts as whole only after a close_notify.
FramingFault completed_fault(const AnswerFraming &framing) noexcept;

// The detail of libcurl's "Out of memory" met inside a header section:
// libcurl 7.x reports a header line longer than it takes (CURL_MAX_HTTP_HEADER)
// in those words alone, where 8.x has words of its own for it.
inline constexpr char kLongHeaderLineDetail[] =
    "or an answer header line longer than libcurl takes";

// The message of a request that failed for `fault` (not none).
const char *framing_message(FramingFault fault) noexcept;

// For each TLS context (an SSL_CTX) of the request, from libcurl's TLS
// context callback: the server's close_notify on its connections is noted
// in `framing`, which outlives the context. Calls nothing of libcurl.
void watch_close_notify(void *ssl_ctx, AnswerFraming *framing) noexcept;

}  // namespace auth_client
