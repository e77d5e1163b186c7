// Local checks of what a user typed: pure functions of their argument, on
// single bytes and ASCII classes (every byte of 0x80 and above is an "other"
// byte, neither letter nor digit).
#include <cstdint>
#include <cstring>

#include "auth-client.h"

namespace auth_client {

namespace {

constexpr std::size_t kMinPasswordLength = 6;

bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool is_upper(unsigned char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) noexcept { return c >= 'a' && c <= 'z'; }
bool is_other(unsigned char c) noexcept { return !is_digit(c) && !is_upper(c) && !is_lower(c); }

struct Classes {
    std::size_t length = 0;
    bool digit = false, other = false, upper = false, lower = false;
};

Classes classify(const char *text) noexcept {
    Classes seen;
    for (const char *p = text; *p != '\0'; ++p, ++seen.length) {
        auto c = static_cast<unsigned char>(*p);
        seen.digit |= is_digit(c);
        seen.upper |= is_upper(c);
        seen.lower |= is_lower(c);
        seen.other |= is_other(c);
    }
    return seen;
}

}  // namespace

}  // namespace auth_client

using auth_client::classify;

extern "C" {

AUTH_API int32_t auth_password_strength(const char *password) noexcept {
    if (password == nullptr) {
        return 0;
    }
    auto seen = classify(password);
    return (seen.length >= auth_client::kMinPasswordLength) + seen.digit + seen.other +
           seen.upper + seen.lower;
}

AUTH_API int32_t auth_password_validate(const char *password) noexcept {
    if (password == nullptr) {
        return 1;
    }
    auto seen = classify(password);
    if (seen.length < auth_client::kMinPasswordLength) {
        return 1;
    }
    return seen.digit || seen.other ? 0 : 2;
}

AUTH_API int32_t auth_check_email(const char *email) noexcept {
    if (email == nullptr || email[0] == '\0') {
        return 1;
    }
    const char *at = std::strchr(email, '@');
    if (at == nullptr || at == email || std::strchr(at + 1, '@') != nullptr) {
        return 1;
    }
    const char *dot = std::strchr(at + 1, '.');
    if (dot == nullptr || dot[1] == '\0') {
        return 1;
    }
    return 0;
}

}  // extern "C"
