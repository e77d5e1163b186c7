// SPDX-License-Identifier: MIT
// Ownership of malloc'd memory.
#pragma once

#include <memory>

#include "wipe.h"

namespace auth_client {

// Every block the library owns may hold a secret or a token, so each one is
// wiped whole on its way back.
struct FreeDeleter {
    void operator()(void *p) const noexcept { free_wiped(p); }
};

// A NUL-terminated text allocated with malloc, wiped and freed.
using HeapText = std::unique_ptr<char, FreeDeleter>;

}  // namespace auth_client
