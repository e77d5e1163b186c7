// Pieces shared by the account operations.
#pragma once

#include <cstdint>
#include <string_view>

namespace auth_client {

inline constexpr std::string_view kEmailRequired = "email is required";
inline constexpr std::string_view kPasswordRequired = "password is required";

// A request that would have to be cut is not sent: a cut password would
// silently become another password. Leaves "request too long"; returns -1.
std::int32_t refuse_too_long() noexcept;

// Leaves `prefix` and the status ("LogIn: unexpected HTTP 500"); returns -1.
std::int32_t unexpected_status(std::string_view prefix, std::int64_t status) noexcept;

}  // namespace auth_client
