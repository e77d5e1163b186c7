// SPDX-License-Identifier: MIT
// An IO backend that answers from memory, for measuring the library's own
// work with the network taken out. It allocates nothing: the answers are
// static texts, and releasing them does nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "auth-client.h"

namespace bench {

// A login answer of about `size` bytes: the token and the user id first,
// then a profile list of the kind a real service adds, padded with spaces
// before the closing brace to exactly `size` bytes (at least the fields).
inline std::string login_answer(std::size_t size) {
    std::string text = R"({"token":"4f9c2a7e1b0d4c8fa3e6b5d2c1f0e9a8","userId":"u-1024","expires":3600,)"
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

// The answers the backend gives: `login` to every request, except that a
// registration gets `registration` when it is set.
struct MemoryAnswers {
    const char *login = nullptr;
    const char *registration = nullptr;
};

inline MemoryAnswers g_answers;

inline std::int32_t memory_get(void *, const char *, char **body, std::int64_t *status,
                               char **) {
    *body = const_cast<char *>(g_answers.login);
    *status = 200;
    return 0;
}

inline std::int32_t memory_post(void *, const char *url, const char *, const char *,
                                char **body, std::int64_t *status, char **) {
    bool registration =
        g_answers.registration != nullptr && std::strstr(url, "/Register") != nullptr;
    const char *answer = registration ? g_answers.registration : g_answers.login;
    *body = const_cast<char *>(answer);
    *status = 200;
    return 0;
}

inline void memory_release(void *, char *) {}

inline const auth_io kMemoryBackend = {nullptr, memory_get, memory_post, memory_release};

}  // namespace bench
