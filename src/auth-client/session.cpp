// SPDX-License-Identifier: MIT
#include "session.h"

#include "auth-client.h"
#include "wipe.h"

namespace auth_client {

// Zero-filled at load, so every buffer starts out empty.
char s_error[AUTH_CLIENT_ERROR_SIZE];
char s_result[AUTH_CLIENT_RESULT_SIZE];
char s_token[AUTH_CLIENT_TOKEN_SIZE];
char s_userid[AUTH_CLIENT_USER_ID_SIZE];
std::int32_t s_kind = AUTH_CLIENT_KIND_NONE;
std::int64_t s_status = -1;

void reset_session() noexcept {
    s_error[0] = '\0';
    s_result[0] = '\0';
    s_token[0] = '\0';
    s_userid[0] = '\0';
    s_kind = AUTH_CLIENT_KIND_NONE;
    s_status = -1;
}

void fail_with(std::int32_t kind, std::string_view message) noexcept {
    write_bounded(s_error, {message});
    s_kind = kind;
}

}  // namespace auth_client

// ---------------------------------------------------------------------------
// Public interface
// ---------------------------------------------------------------------------

using namespace auth_client;

extern "C" {

AUTH_API int32_t auth_init(void) noexcept { return AUTH_CLIENT_OK; }

AUTH_API void auth_cleanup(void) noexcept {
    // Whole buffers, not just their first bytes: the answer of a login stays
    // in the result buffer, and a shorter token leaves a longer one's tail.
    wipe(s_error);
    wipe(s_result);
    wipe(s_token);
    wipe(s_userid);
    s_kind = AUTH_CLIENT_KIND_NONE;
    s_status = -1;
}

AUTH_API void auth_set_error(const char *message) noexcept {
    if (message != nullptr) {
        copy_text(s_error, message);
    }
}

AUTH_API int32_t auth_parse_error(const char *message) noexcept {
    reset_session();
    if (message != nullptr && message[0] != '\0') {
        copy_text(s_error, message);
    }
    return AUTH_CLIENT_OK;
}

AUTH_API const char *auth_get_token(void) noexcept { return s_token; }
AUTH_API const char *auth_get_user_id(void) noexcept { return s_userid; }
AUTH_API const char *auth_last_error(void) noexcept { return s_error; }
AUTH_API const char *auth_result(void) noexcept { return s_result; }
AUTH_API int32_t auth_last_error_kind(void) noexcept { return s_kind; }
AUTH_API int64_t auth_last_http_status(void) noexcept { return s_status; }

}  // extern "C"
