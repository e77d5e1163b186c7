// SPDX-License-Identifier: MIT
// Process-wide session state: the four text buffers the operations fill and
// the host reads, and the last call's failure kind and HTTP status. Every
// write into the buffers goes through write_bounded.
#pragma once

#include <cstdint>

#include "auth-client.h"
#include "bounded-write.h"

namespace auth_client {

extern char s_error[AUTH_CLIENT_ERROR_SIZE];
extern char s_result[AUTH_CLIENT_RESULT_SIZE];
extern char s_token[AUTH_CLIENT_TOKEN_SIZE];
extern char s_userid[AUTH_CLIENT_USER_ID_SIZE];
// auth_last_error_kind() (an AUTH_CLIENT_KIND_ value) and auth_last_http_status().
extern std::int32_t s_kind;
extern std::int64_t s_status;

// Empties the four buffers (error, result, token, user id) and sets the kind
// to none and the status to -1.
void reset_session() noexcept;

// Leaves `message` as the last error and `kind` as the failure's kind.
void fail_with(std::int32_t kind, std::string_view message) noexcept;

}  // namespace auth_client
