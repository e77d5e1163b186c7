// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the entry point libFuzzer (or the replay
// runner) calls, splitting of an input into texts, and the check that stops
// a run on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fuzz {

inline std::string_view bytes(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

// The input as NUL-separated texts: "a\0b" is {"a", "b"}. The library takes
// C strings, so a NUL can never be inside one of its arguments anyway.
inline std::vector<std::string> split_at_nul(std::string_view input) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            parts.emplace_back(input.substr(start));
            return parts;
        }
        parts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
}

// The part of `text` before its first NUL, at most `limit` bytes: what a
// session buffer of limit + 1 bytes keeps of it.
inline std::string kept(std::string_view text, std::size_t limit) {
    text = text.substr(0, text.find('\0'));
    return std::string(text.substr(0, limit));
}

// A broken property ends the run at once, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition)                                         \
    do {                                                              \
        if (!(condition)) fuzz::fail(#condition, __FILE__, __LINE__); \
    } while (0)
