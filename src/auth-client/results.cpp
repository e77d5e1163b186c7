/*
 * Maps a request's status to 0, 1 or -1, touching s_result only for a 400 whose body is the error.
 */
#include "results.h"

#include "operations.h"
#include "session.h"

namespace auth_client {

std::int32_t map_status(std::int64_t status, const StatusRules &rules) noexcept {
    if (status < 0) {
        return -1;
    }
    if (status == 200) {
        return 0;
    }
    if (status == 400 && rules.on_400 != Refusal::kUnexpected) {
        if (rules.on_400 == Refusal::kBodyIsError) {
            copy_text(s_error, s_result);
            // Emptied only after the copy, which would otherwise find no text.
            s_result[0] = '\0';
        }
        return 1;
    }
    return unexpected_status(rules.unexpected_prefix, status);
}

}  // namespace auth_client
