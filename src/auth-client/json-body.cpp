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

// The first `c` in [from, end), or `end`.
const char *find_byte(const char *from, const char *end, char c) noexcept {
    const void *at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at != nullptr ? static_cast<const char *>(at) : end;
}

// Copies `value` escaped from out + pos; stops before a byte once pos has
// reached capacity - 4. Sets `whole` to false when it stopped early. The
// bytes between two that need escaping go out as one copy: measured, then
// copied, never more than can still fit.
std::size_t write_value(char *out, std::size_t capacity, std::size_t pos,
                        const char *value, bool &whole) noexcept {
    const std::size_t limit = capacity - kValueMargin;
    const char *p = value;
    // No more than this many bytes of the value can ever go in.
    const char *end = pos < limit ? value + strnlen(value, limit - pos) : value;
    const char *quote = find_byte(p, end, '"');
    const char *slash = find_byte(p, end, '\\');
    while (p < end && pos < limit) {
        if (quote < p) {
            quote = find_byte(p, end, '"');
        }
        if (slash < p) {
            slash = find_byte(p, end, '\\');
        }
        const char *special = quote < slash ? quote : slash;
        std::size_t plain = static_cast<std::size_t>(special - p);
        std::size_t take = plain < limit - pos ? plain : limit - pos;
        std::memcpy(out + pos, p, take);
        pos += take;
        p += take;
        if (p == special && p < end && pos < limit) {
            out[pos++] = '\\';
            out[pos++] = *p++;
        }
    }
    if (*p != '\0') {
        whole = false;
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
