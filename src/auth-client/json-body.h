// Builder of the JSON request bodies: one flat object of string members.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace auth_client {

// Writes {"k1":"v1","k2":"v2",...} into `out` (`capacity` bytes, at least 3),
// without spaces, members in the order given. `keys_and_values` alternates
// key, value, key, value and ends at the first NULL: a key without a value is
// dropped, and a NULL first key or value gives {}. Values have '"' and '\'
// escaped with a backslash; every other byte is copied unchanged. Keys are
// written as they are, so only fixed keys may be passed.
//
// Never writes at or past out[capacity]. A value that would reach within four
// bytes of the end is cut there (never inside an escape), and a member whose
// key no longer fits is left out, so the result is always a closed object.
// Returns true when every member went in whole; callers that must not send a
// cut request check it.
bool build_json(char *out, std::size_t capacity,
                std::initializer_list<const char *> keys_and_values) noexcept;

}  // namespace auth_client
