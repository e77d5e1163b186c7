// SPDX-License-Identifier: MIT
// Process-wide session state: the four text buffers the operations fill and
// the host reads. Every write into them goes through write_bounded.
#pragma once

#include "bounded-write.h"
#include "bounds.h"

namespace auth_client {

extern char s_error[kErrorSize];
extern char s_result[kResultSize];
extern char s_token[kTokenSize];
extern char s_userid[kUserIdSize];

// Empties the four buffers: error, result, token, user id.
void reset_session() noexcept;

}  // namespace auth_client
