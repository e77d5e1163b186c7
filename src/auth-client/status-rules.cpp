// SPDX-License-Identifier: MIT
#include "status-rules.h"

#include <charconv>

#include "auth-client.h"
#include "session.h"

namespace auth_client {

namespace {

// Writes `prefix` followed by `status` in decimal ("LogIn: unexpected HTTP 500").
void write_status_message(std::string_view prefix, std::int64_t status) noexcept {
    char digits[24];  // an int64_t needs at most 20 characters
    auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
    write_bounded(s_error, {prefix, std::string_view(digits, end - digits)});
}

}  // namespace

std::int32_t map_status(std::int64_t status, const StatusRules &rules) noexcept {
    if (status < 0) {
        return AUTH_CLIENT_FAILURE;
    }
    if (status == 200) {
        return AUTH_CLIENT_OK;
    }
    if (status == 400 && rules.on_400 != Refusal::kUnexpected) {
        if (rules.on_400 == Refusal::kBodyIsError) {
            copy_text(s_error, s_result);
            s_result[0] = '\0';
        }
        return AUTH_CLIENT_REFUSED;
    }
    write_status_message(rules.unexpected_prefix, status);
    s_kind = AUTH_CLIENT_KIND_STATUS;
    return AUTH_CLIENT_FAILURE;
}

}  // namespace auth_client
