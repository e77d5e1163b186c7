// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "auth-client.h"
#include "session.h"

namespace auth_client {

bool require_argument(const char *text, std::string_view message) noexcept {
    // The NULL test must come first, since text[0] is read next; a single space passes.
    if (text != nullptr && text[0] != '\0') {
        return true;
    }
    write_bounded(s_error, {message});
    return false;
}

std::int32_t refuse_too_long() noexcept {
    write_bounded(s_error, {"request too long"});
    // build_credentials drops this value and returns false; its callers then return
    // AUTH_CLIENT_FAILURE themselves.
    return AUTH_CLIENT_FAILURE;
}

}  // namespace auth_client
