// SPDX-License-Identifier: MIT
#include "outcome.h"

#include <cstdio>

#include "auth-client.h"

namespace auth_cli {

std::string masked_token(std::string_view token) {
    // Appended, not "(" + ...: g++ 12 at -O3 gives a false -Wrestrict on that form.
    std::string length = "(";
    length += std::to_string(token.size());
    length += " characters)";
    // Short tokens show no characters at all, as four of eight would be half of the token. Eight
    // characters give "(8 characters)"; nine give the first four, then "... (9 characters)".
    if (token.size() <= 8) return length;
    return std::string(token.substr(0, 4)) + "... " + length;
}

std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // Reading as unsigned char keeps bytes from 0x80 up out of the control range and the table
    // index within 0 to 15. UTF-8 text thus passes unchanged, while an escape byte becomes \x1b.
    for (unsigned char byte : text) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + '"';
}

void print_outcome(int32_t code, bool with_session, bool show_token) {
    if (auth_last_error_kind() == AUTH_CLIENT_KIND_CANCELLED) {
        std::fprintf(stderr, "auth-cli: cancelled\n");
        return;
    }
    std::printf("result: %d\n", static_cast<int>(code));
    std::printf("error: %s\n", quoted(auth_last_error()).c_str());
    if (!with_session) return;
    std::string_view token = auth_get_token();
    if (!token.empty()) {
        const std::string shown = show_token ? quoted(token) : masked_token(token);
        std::printf("token: %s\n", shown.c_str());
    }
    if (*auth_get_user_id() != '\0')
        std::printf("user id: %s\n", quoted(auth_get_user_id()).c_str());
}

}  // namespace auth_cli
