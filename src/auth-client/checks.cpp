// Local checks of what a user typed: pure functions of their argument, on
// single bytes and ASCII classes (every byte of 0x80 and above is an "other"
// byte, neither letter nor digit).
#include <cstdint>
#include <cstring>

#include "auth-client.h"

namespace auth_client {

namespace {

constexpr std::size_t kMinPasswordLength = 6;

// The class scan reads 32 bytes per step, written with the GCC/clang
// vector extensions so that it is vector code at every optimisation level:
// one AVX2 instruction per operation where the processor has AVX2 (x86-64
// gets a second copy of the scan for it, chosen once at load time), two
// SSE2 or NEON instructions elsewhere; a target without a vector unit gets
// the same operations on ordinary registers.
using Block = unsigned char __attribute__((vector_size(32)));
constexpr std::size_t kBlock = sizeof(Block);

#if defined(__x86_64__)
#define AUTH_CHECKS_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define AUTH_CHECKS_WIDE
#endif

// One bit per class, in the result of a scan.
constexpr unsigned char kDigit = 1, kUpper = 2, kLower = 4, kOther = 8;
constexpr unsigned kAllClasses = kDigit | kUpper | kLower | kOther;

// Blocks go by reference: passed by value, a 32-byte vector would change
// the calling convention between the AVX2 and the default code.
inline void load(Block &block, const unsigned char *bytes) noexcept {
    std::memcpy(&block, bytes, kBlock);
}

template <typename Word>
inline Word read(const unsigned char *bytes) noexcept {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Eight bytes, all taken from a text of 1 to 7 bytes and holding every one
// of them: its first and last halves (which may overlap), or its one byte.
inline std::uint64_t short_word(const unsigned char *text, std::size_t size) noexcept {
    if (size >= 4) {
        return read<std::uint32_t>(text) |
               std::uint64_t{read<std::uint32_t>(text + size - 4)} << 32;
    }
    if (size >= 2) {
        std::uint64_t pair = read<std::uint16_t>(text) |
                             std::uint32_t{read<std::uint16_t>(text + size - 2)} << 16;
        return pair | pair << 32;
    }
    return text[0] * std::uint64_t{0x0101010101010101};
}

// A text shorter than a block, as a block made of words that overlap and
// cover it: no byte outside the text is read, and a byte taken twice adds
// no class. (Copying the text into a padded buffer would cost a store and
// a stalled wider load; this stays in registers.)
inline void load_short(Block &block, const unsigned char *text, std::size_t size) noexcept {
    using Words = std::uint64_t __attribute__((vector_size(kBlock)));
    Words words;
    if (size >= 16) {
        words = Words{read<std::uint64_t>(text), read<std::uint64_t>(text + 8),
                      read<std::uint64_t>(text + size - 16), read<std::uint64_t>(text + size - 8)};
    } else if (size >= 8) {
        const std::uint64_t first = read<std::uint64_t>(text);
        const std::uint64_t last = read<std::uint64_t>(text + size - 8);
        words = Words{first, last, first, last};
    } else {
        words = Words{} + short_word(text, size);
    }
    std::memcpy(&block, &words, kBlock);
}

inline void keep_lower(Block &kept, const Block &value) noexcept {
    kept = value < kept ? value : kept;
}

inline void keep_higher(Block &kept, const Block &value) noexcept {
    kept = value > kept ? value : kept;
}

// Which classes a run of blocks holds, kept as running minima and maxima of
// each byte's distance from the start of a class range (unsigned, so every
// byte below the range wraps to a large distance): a class is present when
// some byte's distance is below the width of its range.
struct ClassScan {
    Block digit = Block{} + 0xff;  // least c - '0'; a digit below 10
    Block upper = Block{} + 0xff;  // least c - 'A'; an upper-case letter below 26
    Block lower = Block{} + 0xff;  // least c - 'a'; a lower-case letter below 26
    // Greatest, over the bytes, of the least of (c - '0' + 16, c - 'A',
    // c - 'a'): a byte of no class makes it 26 or more. The + 16 puts the
    // digits at 16..25, beside the letters' 0..25; it wraps to 0..15 only
    // for the bytes 0x20..0x2F, which `punctuation` catches instead.
    Block unclassed = Block{};
    Block punctuation = Block{};  // greatest c - '0'; 0xf0 or more for 0x20..0x2F

    void add(const Block &c) noexcept {
        const Block from_digit = c - '0', from_upper = c - 'A', from_lower = c - 'a';
        keep_lower(digit, from_digit);
        keep_lower(upper, from_upper);
        keep_lower(lower, from_lower);
        Block least = from_digit + 16;
        keep_lower(least, from_upper);
        keep_lower(least, from_lower);
        keep_higher(unclassed, least);
        keep_higher(punctuation, from_digit);
    }

    unsigned seen() const noexcept {
        const Block none{};
        const Block found = (digit < 10 ? none + kDigit : none) |
                            (upper < 26 ? none + kUpper : none) |
                            (lower < 26 ? none + kLower : none) |
                            (unclassed >= 26 ? none + kOther : none) |
                            (punctuation >= 0xf0 ? none + kOther : none);
        std::uint64_t words[kBlock / 8];
        std::memcpy(words, &found, kBlock);
        std::uint64_t any = 0;
        for (auto word : words) {
            any |= word;
        }
        any |= any >> 32;
        any |= any >> 16;
        any |= any >> 8;
        return static_cast<unsigned>(any & kAllClasses);
    }
};

// The class bits of `length` bytes, none of them the terminator.
AUTH_CHECKS_WIDE unsigned scan_classes(const unsigned char *text, std::size_t length) noexcept {
    ClassScan scan;
    Block block;
    if (length < kBlock) {
        load_short(block, text, length);
        scan.add(block);
        return scan.seen();
    }
    std::size_t at = 0;
    for (; length - at >= kBlock; at += kBlock) {
        load(block, text + at);
        scan.add(block);
    }
    if (at < length) {
        // The text's last block, ending at its last byte: the bytes it
        // shares with blocks already scanned change nothing.
        load(block, text + length - kBlock);
        scan.add(block);
    }
    return scan.seen();
}

struct Classes {
    bool long_enough = false;  // kMinPasswordLength bytes or more
    bool digit = false, other = false, upper = false, lower = false;
};

// The text is read a piece at a time: the piece's length is measured
// (strnlen reads many bytes at a time) and its classes are scanned while it
// is still in the cache, so a long text comes from memory once. Reading
// stops at the terminator, or once all four classes are seen: by then the
// text is known to be long enough, and the rest cannot change the result.
Classes classify(const char *text) noexcept {
    constexpr std::size_t kPiece = 4096;
    static_assert(kPiece >= kMinPasswordLength);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    unsigned found = 0;
    std::size_t length = 0;
    for (;;) {
        const std::size_t piece = strnlen(text + length, kPiece);
        if (piece > 0) {
            found |= scan_classes(bytes + length, piece);
        }
        length += piece;
        if (piece < kPiece || found == kAllClasses) {
            break;
        }
    }
    Classes seen;
    seen.long_enough = length >= kMinPasswordLength;
    seen.digit = (found & kDigit) != 0;
    seen.upper = (found & kUpper) != 0;
    seen.lower = (found & kLower) != 0;
    seen.other = (found & kOther) != 0;
    return seen;
}

}  // namespace

}  // namespace auth_client

using auth_client::classify;

extern "C" {

AUTH_API int32_t auth_password_strength(const char *password) noexcept {
    if (password == nullptr) {
        return 0;
    }
    auto seen = classify(password);
    return seen.long_enough + seen.digit + seen.other + seen.upper + seen.lower;
}

AUTH_API int32_t auth_password_validate(const char *password) noexcept {
    if (password == nullptr) {
        return 1;
    }
    auto seen = classify(password);
    if (!seen.long_enough) {
        return 1;
    }
    return seen.digit || seen.other ? 0 : 2;
}

AUTH_API int32_t auth_check_email(const char *email) noexcept {
    if (email == nullptr || email[0] == '\0') {
        return 1;
    }
    const char *at = std::strchr(email, '@');
    if (at == nullptr || at == email || std::strchr(at + 1, '@') != nullptr) {
        return 1;
    }
    const char *dot = std::strchr(at + 1, '.');
    if (dot == nullptr || dot[1] == '\0') {
        return 1;
    }
    return 0;
}

}  // extern "C"
