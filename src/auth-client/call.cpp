// SPDX-License-Identifier: MIT
#include "call.h"

#include "auth-client.h"
#include "session.h"
#include "wipe.h"

namespace auth_client {

std::int32_t report_cancelled() noexcept {
    wipe(s_token);
    wipe(s_userid);
    wipe(s_result);
    fail_with(AUTH_CLIENT_KIND_CANCELLED, "cancelled");
    s_status = -1;
    return AUTH_CLIENT_FAILURE;
}

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API int32_t auth_cancel(void) noexcept { return cancel_call(); }

}  // extern "C"
