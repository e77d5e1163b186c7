// SPDX-License-Identifier: MIT
// The local checks on arbitrary bytes (up to the input's first NUL), each
// compared with a plain reading of its rule, and seen to leave the session
// buffers alone.
#include <algorithm>
#include <cstring>

#include "auth-client.h"
#include "fuzz-support.h"

namespace {

// Byte-class predicates feed three small models of password strength, password validity and e-mail
// shape, and the entry point compares the library's answers with theirs. It plants a known error
// before the calls and reads the buffers after them, so that order must stay.
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool letter(unsigned char c) { return upper(c) || lower(c); }
// Bytes from 0x80 up land here too, so any non-ASCII character counts as a symbol.
bool other(unsigned char c) { return !digit(c) && !letter(c); }

template <typename Class>
bool any(const std::string &s, Class c) {
    return std::any_of(s.begin(), s.end(),
                       [&](char b) { return c(static_cast<unsigned char>(b)); });
}

int strength(const std::string &pw) {
    if (pw.empty()) return 0;
    // One point per true term, 5 at most: "abc123" scores 3 for length, digit and lower case.
    return (pw.size() >= 6) + any(pw, digit) + any(pw, other) + any(pw, upper) + any(pw, lower);
}

int validity(const std::string &pw) {
    if (pw.size() < 6) return 1;
    // Long enough but letters only is 2: "abcdef" gives 2, "abcde1" gives 0.
    return any(pw, digit) || any(pw, other) ? 0 : 2;
}

int email_shape(const std::string &e) {
    std::size_t at = e.find('@');
    if (e.empty() || at == std::string::npos || at == 0) return 1;
    if (e.find('@', at + 1) != std::string::npos) return 1;
    std::size_t dot = e.find('.', at + 1);
    if (dot == std::string::npos || dot + 1 == e.size()) return 1;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text = fuzz::kept(fuzz::bytes(data, size), size);
    // Also empties the result buffer, which the check after the calls relies on.
    auth_parse_error("untouched");
    FUZZ_CHECK(auth_password_strength(text.c_str()) == strength(text));
    FUZZ_CHECK(auth_password_validate(text.c_str()) == validity(text));
    FUZZ_CHECK(auth_check_email(text.c_str()) == email_shape(text));
    FUZZ_CHECK(std::strcmp(auth_last_error(), "untouched") == 0);
    FUZZ_CHECK(auth_result()[0] == '\0');
    FUZZ_CHECK(auth_password_strength(nullptr) == 0);
    FUZZ_CHECK(auth_password_validate(nullptr) == 1);
    FUZZ_CHECK(auth_check_email(nullptr) == 1);
    auth_cleanup();
    return 0;
}
