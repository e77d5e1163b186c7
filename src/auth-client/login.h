// SPDX-License-Identifier: MIT
// Login answers: reading the session token and user id out of them.
#pragma once

#include <cstddef>

namespace auth_client {

// Reads `length` bytes of `text` as strict JSON. When the root is an object,
// its own first "token" and first "userId" members, if strings, go into
// s_token and s_userid (cut to the buffers, and at a U+0000). Returns false
// when the text is not JSON (or memory ran out reading it), true otherwise,
// whatever the root holds.
bool capture_login_fields(const char *text, std::size_t length) noexcept;

}  // namespace auth_client
