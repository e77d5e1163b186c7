// SPDX-License-Identifier: MIT
// The two encoders of what a caller passes in: JSON request bodies (one
// flat object of string members) and percent-encoded query components.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "heap.h"

namespace auth_client {

// Writes {"k1":"v1","k2":"v2",...} into `out` (`capacity` bytes, at least 3),
// without spaces, members in the order given. `keys_and_values` alternates
// key, value, key, value and ends at the first NULL: a key without a value is
// dropped, and a NULL first key or value gives {}. In values, '"' and '\' are
// written with a backslash before them, the bytes below 0x20 as \b \f \n \r
// \t or \u00XX, and every other byte (0x80 and above included) unchanged, so
// the body reads back as exactly the bytes given. Keys are written as they
// are, so only fixed keys may be passed.
//
// Never writes at or past out[capacity]. A body whose escaped form fits with
// its terminator is written whole. Otherwise the value that finds no room is
// cut before the first byte whose escape does not fit (never inside an
// escape) and the members after it are left out, so the result is always a
// closed object. Returns true when every member went in whole; callers that
// must not send a cut request check it.
bool build_json(char *out, std::size_t capacity,
                std::initializer_list<const char *> keys_and_values) noexcept;

// Percent-encodes `text` as a URL query component: ASCII letters, digits and
// "-._~" stay, every other byte becomes %XX with upper-case hex digits.
// Returns the new text, or NULL when memory runs out.
HeapText url_encode(const char *text) noexcept;

}  // namespace auth_client
