// SPDX-License-Identifier: MIT
#include "pem-certificates.h"

#include <cstring>

namespace auth_client {

namespace {

constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kEnd[] = "-----END CERTIFICATE-----";
constexpr std::size_t kBase64Line = 64;
// OpenSSL's reader takes a text 255 bytes at a time: a longer line could
// hold what it takes for the start of a block.
constexpr std::size_t kLongestOtherLine = 200;

template <std::size_t N>
bool line_is(const char *line, std::size_t length, const char (&text)[N]) noexcept {
    return length == N - 1 && std::memcmp(line, text, N - 1) == 0;
}

// The six bits each base64 character stands for; -1 for other bytes.
struct Sextets {
    signed char of[256];

    constexpr Sextets() : of() {
        constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int byte = 0; byte < 256; ++byte) {
            of[byte] = -1;
        }
        for (int value = 0; value < 64; ++value) {
            of[static_cast<unsigned char>(kAlphabet[value])] = static_cast<signed char>(value);
        }
    }
};

constexpr Sextets kSextets;

int sextet(char c) noexcept { return kSextets.of[static_cast<unsigned char>(c)]; }

// Decodes one group of four characters to `out` (which may overlap them):
// the number of bytes, or -1 unless the group is canonical base64 ("="
// padding only at its end, with the bits it leaves unused zero).
int decode_group(const char *group, unsigned char *out) noexcept {
    int padding = group[3] != '=' ? 0 : (group[2] != '=' ? 1 : 2);
    int a = sextet(group[0]), b = sextet(group[1]);
    int c = padding == 2 ? 0 : sextet(group[2]);
    int d = padding >= 1 ? 0 : sextet(group[3]);
    if ((a | b | c | d) < 0) {
        return -1;
    }
    unsigned bits = static_cast<unsigned>(a) << 18 | static_cast<unsigned>(b) << 12 |
                    static_cast<unsigned>(c) << 6 | static_cast<unsigned>(d);
    if ((padding == 1 && (bits & 0xff) != 0) || (padding == 2 && (bits & 0xffff) != 0)) {
        return -1;
    }
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
    return 3 - padding;
}

}  // namespace

bool PemCertificates::take_line(char *&line, std::size_t &length) noexcept {
    if (next_ == end_) {
        return false;
    }
    auto *newline = static_cast<char *>(std::memchr(next_, '\n', end_ - next_));
    if (newline == nullptr) {
        // A last line without its line end.
        unusual_ = true;
        return false;
    }
    line = next_;
    length = newline - next_;
    next_ = newline + 1;
    return true;
}

PemBlock PemCertificates::next(const unsigned char *&der, std::size_t &length) noexcept {
    char *line = nullptr;
    std::size_t size = 0;
    while (take_line(line, size)) {
        if (size > 0 && line[0] == '-') {
            return line_is(line, size, kBegin) ? decode_block(der, length) : PemBlock::kUnusual;
        }
        if (size > kLongestOtherLine || std::memchr(line, '\r', size) != nullptr ||
            std::memchr(line, '\0', size) != nullptr) {
            return PemBlock::kUnusual;
        }
    }
    return unusual_ ? PemBlock::kUnusual : PemBlock::kEnd;
}

// The lines after a block's first, up to its end line, decoded into the
// text itself (each group of four characters becomes at most three bytes
// written behind it).
PemBlock PemCertificates::decode_block(const unsigned char *&der, std::size_t &length) noexcept {
    auto *const start = reinterpret_cast<unsigned char *>(next_);
    unsigned char *out = start;
    bool last_line_seen = false;
    char *line = nullptr;
    std::size_t size = 0;
    while (take_line(line, size)) {
        if (line_is(line, size, kEnd)) {
            if (out == start) {
                return PemBlock::kUnusual;
            }
            der = start;
            length = out - start;
            return PemBlock::kCertificate;
        }
        if (last_line_seen || size == 0 || size > kBase64Line || size % 4 != 0) {
            return PemBlock::kUnusual;
        }
        last_line_seen = size < kBase64Line;
        for (std::size_t at = 0; at < size; at += 4) {
            // decode_group() reads its four characters before it writes:
            // `out` never passes what is still to be read.
            int count = decode_group(line + at, out);
            // Padding ends the base64 text.
            if (count < 0 || (count < 3 && at + 4 != size)) {
                return PemBlock::kUnusual;
            }
            last_line_seen = last_line_seen || count < 3;
            out += count;
        }
    }
    return PemBlock::kUnusual;
}

}  // namespace auth_client
