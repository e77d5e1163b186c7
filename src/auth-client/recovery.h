// SPDX-License-Identifier: MIT
// Password recovery against the AAA service.
#pragma once

#include "heap.h"

namespace auth_client {

// Percent-encodes `text` as a URL query component: ASCII letters, digits and
// "-._~" stay, every other byte becomes %XX with upper-case hex digits.
// Returns the new text, or NULL when memory runs out.
HeapText url_encode(const char *text) noexcept;

}  // namespace auth_client
