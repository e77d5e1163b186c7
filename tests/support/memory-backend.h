// SPDX-License-Identifier: MIT
// An IO backend that answers from memory and allocates nothing, for the
// tests and benchmarks that must see only the library's own work: every
// allocation made and every copy of a secret left while it is installed is
// the library's. It hands out texts that stay the caller's, and its release
// entry has nothing to do. It is installed for the lifetime of the object.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "auth-client.h"

namespace test {

// What one request gets. The body must stay alive while the backend may
// hand it out.
struct MemoryAnswer {
    std::int64_t status;
    const char *body;
};

class MemoryBackend {
public:
    // The most answers the backend takes at once (held in the object, since
    // setting them must not allocate either).
    static constexpr std::size_t kMaxAnswers = 4;

    explicit MemoryBackend(std::initializer_list<MemoryAnswer> answers) noexcept {
        answer(answers);
        auth_set_io(&table_);
    }
    ~MemoryBackend() { auth_set_io(nullptr); }
    MemoryBackend(const MemoryBackend &) = delete;
    MemoryBackend &operator=(const MemoryBackend &) = delete;

    // From the next request on, GET and POST alike get `answers` in turn,
    // from the first again after the last.
    void answer(std::initializer_list<MemoryAnswer> answers) noexcept {
        if (answers.size() == 0 || answers.size() > kMaxAnswers) {
            std::abort();  // a fault of the test itself
        }
        count_ = answers.size();
        std::copy(answers.begin(), answers.end(), answers_);
        next_ = 0;
    }

private:
    std::int32_t hand_out(char **body, std::int64_t *status) noexcept {
        const MemoryAnswer &a = answers_[next_++ % count_];
        // The library only reads a body, then hands it to release(), which
        // leaves it alone.
        *body = const_cast<char *>(a.body);
        *status = a.status;
        return 0;
    }

    static std::int32_t get(void *ctx, const char *, char **body, std::int64_t *status,
                            char **) noexcept {
        return static_cast<MemoryBackend *>(ctx)->hand_out(body, status);
    }
    static std::int32_t post(void *ctx, const char *, const char *, const char *, char **body,
                             std::int64_t *status, char **) noexcept {
        return static_cast<MemoryBackend *>(ctx)->hand_out(body, status);
    }
    static void release(void *, char *) noexcept {}

    MemoryAnswer answers_[kMaxAnswers]{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    const auth_io table_{this, &get, &post, &release};
};

}  // namespace test
