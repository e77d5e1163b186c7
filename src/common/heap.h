// SPDX-License-Identifier: MIT
// Ownership of malloc'd memory.
#pragma once

#include "owned.h"
#include "wipe.h"

namespace auth_client {

// A NUL-terminated text allocated with malloc, wiped whole and freed: every
// block the library owns may hold a secret or a token.
using HeapText = Owned<char, free_wiped>;

}  // namespace auth_client
