// SPDX-License-Identifier: MIT
// How an account operation ends: the checks of its arguments, a request
// that is not sent, and the reading of its answer's HTTP status (one set of
// rules an operation, one reading of them), each with its last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "json-body.h"
#include "wipe.h"

namespace auth_client {

inline constexpr std::string_view kEmailRequired = "email is required";
inline constexpr std::string_view kPasswordRequired = "password is required";

// True when `text` is neither NULL nor empty; otherwise leaves `message` as
// the last error and returns false.
bool require_argument(const char *text, std::string_view message) noexcept;

// A request that would have to be cut is not sent: a cut password would
// silently become another password. Leaves "request too long"; returns -1.
std::int32_t refuse_too_long() noexcept;

// Builds the JSON object of `keys_and_values` into a local buffer of N bytes
// and returns what `send` returns for it; a body that would have to be cut
// is refused instead (refuse_too_long). The buffer, which holds the secrets,
// is wiped once `send` is over.
template <std::size_t N, typename Send>
std::int32_t with_json_body(std::initializer_list<const char *> keys_and_values,
                            Send send) noexcept {
    char body[N];
    ScopedWipe wipe_body(body);
    if (!build_json(body, N, keys_and_values)) {
        return refuse_too_long();
    }
    return send(static_cast<const char *>(body));
}

// What a 400 answer means to an operation.
enum class Refusal {
    kUnexpected,    // nothing special: an unexpected status like any other
    kBodyIsResult,  // refused (1); the answer's body stays in s_result
    kBodyIsError,   // refused (1); the body becomes s_error and s_result is emptied
};

struct StatusRules {
    Refusal on_400;
    std::string_view unexpected_prefix;  // written before any other status
};

inline constexpr StatusRules kLogInStatus{Refusal::kBodyIsError, "LogIn: unexpected HTTP "};
inline constexpr StatusRules kRegisterStatus{Refusal::kBodyIsError, "Register: unexpected HTTP "};
inline constexpr StatusRules kFindUserStatus{Refusal::kBodyIsResult, "FindUser: unexpected HTTP "};
inline constexpr StatusRules kSendPasscodeStatus{Refusal::kUnexpected, "SentPassCode: HTTP "};
inline constexpr StatusRules kCheckPasscodeStatus{Refusal::kBodyIsResult,
                                                  "CheckPassCode: unexpected HTTP "};
inline constexpr StatusRules kUpdatePasswordStatus{Refusal::kUnexpected, "UpdatePassword: HTTP "};

// The result of an operation whose request ended with the dispatch result
// `status`: -1 when the request failed (s_error as the dispatch left it),
// 0 on a 200, 1 on a 400 that `rules` call a refusal, and otherwise -1 with
// the prefix and the status in s_error ("LogIn: unexpected HTTP 500").
std::int32_t map_status(std::int64_t status, const StatusRules &rules) noexcept;

}  // namespace auth_client
