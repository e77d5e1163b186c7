// SPDX-License-Identifier: MIT
// Local checks of what a user typed: pure functions of their argument, on
// single bytes and ASCII classes (every byte of 0x80 and above is an "other"
// byte, neither letter nor digit).
#include <cstddef>
#include <cstring>

#include "auth-client.h"

namespace auth_client {

namespace {

// The length criterion of the password checks, in bytes.
constexpr std::size_t kMinPasswordLength = AUTH_CLIENT_PASSWORD_MIN_LENGTH;

struct Classes {
    bool long_enough = false;  // kMinPasswordLength bytes or more
    bool digit = false, other = false, upper = false, lower = false;
};

// The classes of a password's bytes, read once up to the terminator.
Classes classify(const char *text) noexcept {
    Classes seen;
    std::size_t length = 0;
    for (const char *p = text; *p != '\0'; ++p, ++length) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= '0' && c <= '9') {
            seen.digit = true;
        } else if (c >= 'A' && c <= 'Z') {
            seen.upper = true;
        } else if (c >= 'a' && c <= 'z') {
            seen.lower = true;
        } else {
            seen.other = true;
        }
    }
    seen.long_enough = length >= kMinPasswordLength;
    return seen;
}

}  // namespace

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API int32_t auth_password_strength(const char *password) noexcept {
    if (password == nullptr) {
        return 0;
    }
    auto seen = classify(password);
    return seen.long_enough + seen.digit + seen.other + seen.upper + seen.lower;
}

AUTH_API int32_t auth_password_validate(const char *password) noexcept {
    if (password == nullptr) {
        return AUTH_CLIENT_PASSWORD_TOO_SHORT;
    }
    auto seen = classify(password);
    if (!seen.long_enough) {
        return AUTH_CLIENT_PASSWORD_TOO_SHORT;
    }
    return seen.digit || seen.other ? AUTH_CLIENT_PASSWORD_ACCEPTABLE
                                    : AUTH_CLIENT_PASSWORD_LETTERS_ONLY;
}

AUTH_API int32_t auth_check_email(const char *email) noexcept {
    if (email == nullptr || email[0] == '\0') {
        return AUTH_CLIENT_EMAIL_INVALID;
    }
    const char *at = std::strchr(email, '@');
    if (at == nullptr || at == email || std::strchr(at + 1, '@') != nullptr) {
        return AUTH_CLIENT_EMAIL_INVALID;
    }
    const char *dot = std::strchr(at + 1, '.');
    if (dot == nullptr || dot[1] == '\0') {
        return AUTH_CLIENT_EMAIL_INVALID;
    }
    return AUTH_CLIENT_EMAIL_PLAUSIBLE;
}

}  // extern "C"
