// SPDX-License-Identifier: MIT
// The login answers the in-process benchmarks hand to the library through
// the memory backend (tests/support/memory-backend.h).
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A login answer of about `size` bytes: the token and the user id first,
// then a profile list of the kind a real service adds, padded with spaces
// before the closing brace to exactly `size` bytes (at least the fields).
inline std::string login_answer(std::size_t size) {
    std::string text =
        R"({"token":"4f9c2a7e1b0d4c8fa3e6b5d2c1f0e9a8","userId":"u-1024","expires":3600,)"
        R"("profile":{"name":"Ada","roles":["user","beta"]},"history":[)";
    for (int i = 0; text.size() + 80 < size; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += R"({"at":17000)" + std::to_string(i) +
                R"(,"from":"198.51.100.7","agent":"auth-client/1.0","ok":true})";
    }
    text += "]";
    if (text.size() + 1 < size) {
        text.append(size - text.size() - 1, ' ');
    }
    text += "}";
    return text;
}

}  // namespace bench
