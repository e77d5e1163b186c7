// SPDX-License-Identifier: MIT
// The limits that cross the library's layers. The sizes the header promises
// are its AUTH_CLIENT_..._SIZE macros; each layer names its own policy
// (src/io-curl/transport-policy.h for the built-in transport's).
#pragma once

#include <cstddef>

#include "auth-client.h"

namespace auth_client {

// The built-in backend keeps at most this many bytes of an answer: as much
// as the result buffer can show.
inline constexpr std::size_t kKeptBodyLimit = AUTH_CLIENT_RESULT_SIZE - 1;

}  // namespace auth_client
