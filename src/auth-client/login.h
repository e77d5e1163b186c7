// SPDX-License-Identifier: MIT
// Login answers: reading the session token and user id out of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace auth_client {

// Reads `length` bytes of `text` as strict JSON. When the root is an object,
// its own first "token" and first "userId" members, if strings, go into
// s_token and s_userid (cut to the buffers, and at a U+0000). Returns
// AUTH_CLIENT_KIND_NONE when the text is JSON, whatever the root holds, and
// otherwise the kind of the failure: AUTH_CLIENT_KIND_ANSWER when it is not
// JSON, AUTH_CLIENT_KIND_INTERNAL when memory ran out reading it.
std::int32_t capture_login_fields(const char *text, std::size_t length) noexcept;

}  // namespace auth_client
