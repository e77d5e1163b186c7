// SPDX-License-Identifier: MIT
// What the rest of the library sees of the built-in backend: its table.
#pragma once

#include "auth-client.h"

namespace auth_client {

// The built-in IO backend, HTTP GET and POST over libcurl, installed by the
// dispatch when the host has installed none. Read-only; its ctx is NULL.
extern const auth_io quorvane_io_curl;

}  // namespace auth_client
