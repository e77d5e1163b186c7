// SPDX-License-Identifier: MIT
// Printing what a call left behind: result code, last error, token, user id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace auth_cli {

// The token as shown by default: its first 4 characters and its length, or
// only its length when it is short, so that it never appears whole.
std::string masked_token(std::string_view token);

// A text from the service between double quotes, with control bytes,
// quotes and backslashes escaped, so that an answer cannot drive the
// terminal with escape sequences.
std::string quoted(std::string_view text);

// Prints "result: N" and "error: ..." and, for a login-shaped call, the token
// and user id when there are any; for a call that Ctrl-C cancelled, only
// "auth-cli: cancelled" on standard error.
void print_outcome(int32_t code, bool with_session, bool show_token);

}  // namespace auth_cli
