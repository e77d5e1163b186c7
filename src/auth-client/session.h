// SPDX-License-Identifier: MIT
// Process-wide session state: the four text buffers the operations fill and
// the host reads. Every write into them goes through write_bounded.
#pragma once

#include "auth-client.h"
#include "bounded-write.h"

namespace auth_client {

extern char s_error[AUTH_CLIENT_ERROR_SIZE];
extern char s_result[AUTH_CLIENT_RESULT_SIZE];
extern char s_token[AUTH_CLIENT_TOKEN_SIZE];
extern char s_userid[AUTH_CLIENT_USER_ID_SIZE];

// Empties the four buffers: error, result, token, user id.
void reset_session() noexcept;

}  // namespace auth_client
