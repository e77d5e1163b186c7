// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "auth-client.h"
#include "session.h"

namespace auth_client {

bool require_argument(const char *text, std::string_view message) noexcept {
    if (text != nullptr && text[0] != '\0') {
        return true;
    }
    fail_with(AUTH_CLIENT_KIND_ARGUMENT, message);
    return false;
}

std::int32_t refuse_too_long() noexcept {
    fail_with(AUTH_CLIENT_KIND_ARGUMENT, "request too long");
    return AUTH_CLIENT_FAILURE;
}

}  // namespace auth_client
