#include "json-body.h"

#include <cstring>

namespace auth_client {

namespace {

constexpr std::size_t kCloseRoom = 3;  // closing quote, '}' and terminator
constexpr std::size_t kValueMargin = 4;

// Writes `"key":"` at out + pos; the caller has checked that it fits.
std::size_t write_key_prefix(char *out, std::size_t pos, const char *key,
                             std::size_t key_len) noexcept {
    out[pos++] = '"';
    std::memcpy(out + pos, key, key_len);
    pos += key_len;
    out[pos++] = '"';
    out[pos++] = ':';
    out[pos++] = '"';
    return pos;
}

bool needs_escape(char c) noexcept { return c == '"' || c == '\\'; }

// Whether any of the `count` bytes at `text` needs escaping. No exit inside
// the loop, so an optimising build reads many bytes at a time.
bool holds_escapes(const char *text, std::size_t count) noexcept {
    unsigned char found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        found |= static_cast<unsigned char>(needs_escape(text[i]));
    }
    return found != 0;
}

// Copies `value` escaped from out + pos; stops before a byte once pos has
// reached capacity - 4. Sets `whole` to false when it stopped early.
std::size_t write_value(char *out, std::size_t capacity, std::size_t pos,
                        const char *value, bool &whole) noexcept {
    const std::size_t limit = capacity - kValueMargin;
    // Without escapes every byte takes one byte of room: what fits is
    // measured once and copied whole. This is the usual case.
    std::size_t fits = pos < limit ? strnlen(value, limit - pos) : 0;
    if (!holds_escapes(value, fits)) {
        std::memcpy(out + pos, value, fits);
        if (value[fits] != '\0') {
            whole = false;
        }
        return pos + fits;
    }
    for (const char *p = value; *p != '\0'; ++p) {
        if (pos >= limit) {
            whole = false;
            break;
        }
        if (needs_escape(*p)) {
            out[pos++] = '\\';
        }
        out[pos++] = *p;
    }
    return pos;
}

}  // namespace

bool build_json(char *out, std::size_t capacity,
                std::initializer_list<const char *> keys_and_values) noexcept {
    if (capacity < kCloseRoom) {
        if (capacity > 0) {
            out[0] = '\0';
        }
        return false;
    }
    bool whole = true;
    std::size_t pos = 0;
    out[pos++] = '{';
    const char *const *item = keys_and_values.begin();
    const char *const *end = keys_and_values.end();
    for (bool first = true; item != end && item + 1 != end; item += 2, first = false) {
        const char *key = item[0];
        const char *value = item[1];
        if (key == nullptr || value == nullptr) {
            break;
        }
        std::size_t key_len = std::strlen(key);
        std::size_t separator = first ? 0 : 1;
        // The member goes in only if its comma, key prefix and the closing
        // quote, '}' and terminator behind it all fit.
        if (pos + separator + key_len + 4 + kCloseRoom > capacity) {
            whole = false;
            break;
        }
        if (!first) {
            out[pos++] = ',';
        }
        pos = write_key_prefix(out, pos, key, key_len);
        pos = write_value(out, capacity, pos, value, whole);
        out[pos++] = '"';
    }
    out[pos++] = '}';
    out[pos] = '\0';
    return whole;
}

}  // namespace auth_client
