// SPDX-License-Identifier: MIT
// The one way to write a text into a fixed buffer: bounded by the buffer's
// full size, cut to size - 1 bytes when longer, always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace auth_client {

// Writes the concatenation of `parts` into `out` (`capacity` bytes, at least
// one), cut to capacity - 1 bytes and always NUL-terminated. Returns true when
// everything fitted, false when the text was cut. `parts` may point into `out`
// only if they start at `out` itself (never the case for the callers).
// Inline, so that a copy of one part compiles down to a bounded memmove.
inline bool write_bounded(char *out, std::size_t capacity,
                          std::initializer_list<std::string_view> parts) noexcept {
    std::size_t room = capacity - 1;  // the terminator always fits
    std::size_t pos = 0;
    bool whole = true;
    for (std::string_view part : parts) {
        std::size_t take = part.size() < room - pos ? part.size() : room - pos;
        std::memmove(out + pos, part.data(), take);
        pos += take;
        if (take < part.size()) {
            whole = false;
            break;
        }
    }
    out[pos] = '\0';
    return whole;
}

template <std::size_t N>
bool write_bounded(char (&out)[N], std::initializer_list<std::string_view> parts) noexcept {
    return write_bounded(out, N, parts);
}

// The text at `text` up to its terminator, but never more than `limit` bytes:
// what a buffer of limit + 1 bytes can keep, found without reading further.
inline std::string_view text_prefix(const char *text, std::size_t limit) noexcept {
    return {text, strnlen(text, limit)};
}

// Copies a NUL-terminated text into a buffer, cut to its size - 1. Returns
// the length of the copy.
template <std::size_t N>
std::size_t copy_text(char (&out)[N], const char *text) noexcept {
    std::string_view kept = text_prefix(text, N - 1);
    write_bounded(out, N, {kept});
    return kept.size();
}

}  // namespace auth_client
