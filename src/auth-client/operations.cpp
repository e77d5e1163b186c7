/*
 * Both failure endings overwrite s_error and return -1, so a caller can return their result as its
 * own.
 */
#include "operations.h"

#include "session.h"

namespace auth_client {

std::int32_t refuse_too_long() noexcept {
    write_bounded(s_error, {"request too long"});
    return -1;
}

std::int32_t unexpected_status(std::string_view prefix, std::int64_t status) noexcept {
    write_status_message(s_error, prefix, status);
    return -1;
}

}  // namespace auth_client
