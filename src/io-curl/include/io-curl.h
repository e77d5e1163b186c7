// SPDX-License-Identifier: MIT
// What the rest of the library sees of the built-in backend: its table, and
// the kind of its last failure.
#pragma once

#include <cstdint>

#include "auth-client.h"

namespace auth_client {

// The built-in IO backend, HTTP GET and POST over libcurl, installed by the
// dispatch when the host has installed none. Read-only; its ctx is NULL.
extern const auth_io quorvane_io_curl;

// The kind (an AUTH_CLIENT_KIND_ value) of the failure of the table's last
// request, when it returned non-zero: the table's layout is the public one,
// so the kind travels beside it. It is the request that just returned (see
// Threads in the public header).
std::int32_t curl_failure_kind() noexcept;

}  // namespace auth_client
