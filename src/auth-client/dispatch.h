// SPDX-License-Identifier: MIT
// Every HTTP request leaves the library through here, by way of the
// installed IO backend table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace auth_client {

// One GET or POST (with content type application/json) through the installed
// backend, installing the built-in one first when none is. The response body
// goes into s_result (cut to AUTH_CLIENT_RESULT_SIZE - 1 bytes) and the
// status into s_status; a transport failure leaves its message in s_error
// and its kind in s_kind (the built-in backend's own,
// AUTH_CLIENT_KIND_TRANSPORT for a host's). A call that auth_cancel() asked
// to end sends nothing more, keeps nothing of an answer that came, and fails
// with "cancelled". Returns what the backend stored as the status (normally
// the HTTP status; -1 when it stored none), or -1 when the request failed.
// When `result_length` is given and a body came back, it receives the length
// of what s_result now holds, so a caller reading the answer need not
// measure it again.
std::int64_t do_get(const char *url) noexcept;
std::int64_t do_post_json(const char *url, const char *body,
                          std::size_t *result_length = nullptr) noexcept;

}  // namespace auth_client
