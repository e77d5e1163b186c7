// Ownership of malloc'd memory.
#pragma once

#include <cstdlib>
#include <memory>

namespace auth_client {

struct FreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

// A NUL-terminated text allocated with malloc, released with free.
using HeapText = std::unique_ptr<char, FreeDeleter>;

}  // namespace auth_client
