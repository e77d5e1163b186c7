// SPDX-License-Identifier: MIT
// Wiping of memory that held secrets (passwords, passcodes, tokens), in a way
// the compiler cannot leave out, before it is given back or goes out of scope.
#pragma once

#include <malloc.h>
#include <string.h>

#include <cstddef>
#include <cstdlib>

namespace auth_client {

// Wipes the whole block `p` (a malloc'd block or NULL), bytes after an
// embedded NUL and the allocator's slack included, then frees it.
inline void free_wiped(void *p) noexcept {
    if (p != nullptr) {
        explicit_bzero(p, malloc_usable_size(p));
        std::free(p);
    }
}

// Wipes the whole array `buffer`.
template <std::size_t N>
void wipe(char (&buffer)[N]) noexcept {
    explicit_bzero(buffer, N);
}

// A local buffer of N bytes that wipes itself whole when it goes out of
// scope, on every path: request bodies and URLs, which hold secrets.
template <std::size_t N>
class WipedBuffer {
public:
    WipedBuffer() noexcept { bytes_[0] = '\0'; }
    ~WipedBuffer() { explicit_bzero(bytes_, N); }
    WipedBuffer(const WipedBuffer &) = delete;
    WipedBuffer &operator=(const WipedBuffer &) = delete;

    char *data() noexcept { return bytes_; }
    const char *c_str() const noexcept { return bytes_; }
    static constexpr std::size_t size() noexcept { return N; }

private:
    char bytes_[N];
};

}  // namespace auth_client
