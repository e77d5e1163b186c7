// SPDX-License-Identifier: MIT
#include "encoders.h"

#include <cstdlib>
#include <cstring>

namespace auth_client {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::size_t kCloseRoom = 3;      // closing quote, '}' and terminator
constexpr std::size_t kLongestEscape = 6;  // \u00XX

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

// The two-character escape of `byte` after its backslash, or 0 when it has none.
char short_escape(unsigned char byte) noexcept {
    switch (byte) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

// Writes `byte` as it goes into a JSON string; returns how many bytes that took.
std::size_t escape(unsigned char byte, char (&out)[kLongestEscape]) noexcept {
    if (char letter = short_escape(byte)) {
        out[0] = '\\';
        out[1] = letter;
        return 2;
    }
    if (byte >= 0x20) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    std::memcpy(out, "\\u00", 4);
    out[4] = kHexDigits[byte >> 4];
    out[5] = kHexDigits[byte & 0x0F];
    return kLongestEscape;
}

// Copies `value` escaped from out + pos, each byte only while its escape
// leaves room for the closing quote, '}' and terminator. Sets `whole` to false
// when it stopped early.
std::size_t write_value(char *out, std::size_t capacity, std::size_t pos, const char *value,
                        bool &whole) noexcept {
    for (const char *p = value; *p != '\0'; ++p) {
        char escaped[kLongestEscape];
        std::size_t size = escape(static_cast<unsigned char>(*p), escaped);
        if (pos + size + kCloseRoom > capacity) {
            whole = false;
            break;
        }
        std::memcpy(out + pos, escaped, size);
        pos += size;
    }
    return pos;
}

bool is_unreserved(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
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
    for (bool first = true; whole && item != end && item + 1 != end; item += 2, first = false) {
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

HeapText url_encode(const char *text) noexcept {
    std::size_t size = 1;
    for (const char *p = text; *p != '\0'; ++p) {
        size += is_unreserved(static_cast<unsigned char>(*p)) ? 1 : 3;
    }
    HeapText encoded(static_cast<char *>(std::malloc(size)));
    if (!encoded) {
        return nullptr;
    }
    char *out = encoded.get();
    for (const char *p = text; *p != '\0'; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        if (is_unreserved(byte)) {
            *out++ = *p;
        } else {
            *out++ = '%';
            *out++ = kHexDigits[byte >> 4];
            *out++ = kHexDigits[byte & 0x0F];
        }
    }
    *out = '\0';
    return encoded;
}

}  // namespace auth_client
