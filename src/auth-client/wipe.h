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

// Wipes a local array when it goes out of scope, on every path:
// `char body[1024]; ScopedWipe wipe_body(body);`.
class ScopedWipe {
public:
    template <std::size_t N>
    explicit ScopedWipe(char (&buffer)[N]) noexcept : data_(buffer), size_(N) {}
    ~ScopedWipe() { explicit_bzero(data_, size_); }
    ScopedWipe(const ScopedWipe &) = delete;
    ScopedWipe &operator=(const ScopedWipe &) = delete;

private:
    char *data_;
    std::size_t size_;
};

}  // namespace auth_client
