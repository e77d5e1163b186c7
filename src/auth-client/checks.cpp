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

struct Classes {
    std::size_t length = 0;
    bool digit = false, other = false, upper = false, lower = false;
};

// The length is measured first (strlen reads many bytes at a time), so the
// class loop runs a known number of times with no exit inside; an optimising
// build (-O3) turns it into vector code, and a long text is read at memory
// speed instead of a byte at a time.
Classes classify(const char *text) noexcept {
    Classes seen;
    seen.length = std::strlen(text);
    unsigned char digit = 0, upper = 0, lower = 0, other = 0;
    for (std::size_t i = 0; i < seen.length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned char d = is_digit(c), u = is_upper(c), l = is_lower(c);
        digit |= d;
        upper |= u;
        lower |= l;
        other |= static_cast<unsigned char>(!(d | u | l));
    }
    seen.digit = digit != 0;
    seen.upper = upper != 0;
    seen.lower = lower != 0;
    seen.other = other != 0;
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
