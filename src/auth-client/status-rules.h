// SPDX-License-Identifier: MIT
// How each operation reads its answer's HTTP status: one set of rules an
// operation, one reading of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace auth_client {

// What a 400 answer means to an operation.
enum class Refusal {
    kUnexpected,    // nothing special: an unexpected status like any other
    kBodyIsResult,  // refused; the answer's body stays in s_result
    kBodyIsError,   // refused; the body becomes s_error and s_result is emptied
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
// `status`: AUTH_CLIENT_FAILURE when the request failed (s_error as the
// dispatch left it), AUTH_CLIENT_OK on a 200, AUTH_CLIENT_REFUSED on a 400
// that `rules` call a refusal, and otherwise AUTH_CLIENT_FAILURE with the
// prefix and the status in s_error ("LogIn: unexpected HTTP 500") and the
// kind AUTH_CLIENT_KIND_STATUS.
std::int32_t map_status(std::int64_t status, const StatusRules &rules) noexcept;

}  // namespace auth_client
