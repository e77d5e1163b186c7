// SPDX-License-Identifier: MIT
// The checks an operation makes before it sends anything, each ending the
// call with AUTH_CLIENT_FAILURE and its message in s_error.
#pragma once

#include <cstdint>
#include <string_view>

namespace auth_client {

inline constexpr std::string_view kEmailRequired = "email is required";
inline constexpr std::string_view kPasswordRequired = "password is required";
inline constexpr std::string_view kPasscodeRequired = "passcode is required";
inline constexpr std::string_view kJsonRequired = "json is required";

// True when `text` is neither NULL nor empty; otherwise leaves `message` as
// the last error and returns false.
bool require_argument(const char *text, std::string_view message) noexcept;

// A request that would have to be cut is not sent: a cut password would
// silently become another password. Leaves "request too long"; returns
// AUTH_CLIENT_FAILURE.
std::int32_t refuse_too_long() noexcept;

}  // namespace auth_client
