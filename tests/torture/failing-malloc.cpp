// SPDX-License-Identifier: MIT
#include "failing-malloc.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {

std::atomic<long> countdown{0};  // 0: not injecting
std::atomic<bool> fired{false};
std::atomic<long> live{0};
std::atomic<long> made{0};
std::atomic<torture::FreeWatcher> watcher{nullptr};

// While watching: where each block was allocated, by open addressing on the
// block's address. Entries stay once made (a freed block's site is cleared),
// so a lookup stops only at its own block or an empty slot.
constexpr int kSiteBits = 21;
struct Site {
    const void *block;
    const void *from;
};
Site sites[1 << kSiteBits];
std::atomic_flag sites_lock = ATOMIC_FLAG_INIT;

// The slot that holds `block`, or the empty one where it would go; NULL when
// the table is full. Called with the lock held.
Site *find_site(const void *block) {
    std::size_t mask = (std::size_t{1} << kSiteBits) - 1;
    std::size_t i =
        (reinterpret_cast<std::uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15u >> (64 - kSiteBits);
    for (std::size_t probes = 0; probes <= mask; ++probes, i = (i + 1) & mask)
        if (sites[i].block == block || sites[i].block == nullptr) return &sites[i];
    return nullptr;
}

// Swaps in `from` as the site of `block`; returns the site it had.
const void *exchange_site(const void *block, const void *from) {
    while (sites_lock.test_and_set(std::memory_order_acquire)) {
    }
    const void *had = nullptr;
    if (Site *site = find_site(block)) {
        had = site->block == block ? site->from : nullptr;
        if (site->block == block || from != nullptr) *site = {block, from};
    }
    sites_lock.clear(std::memory_order_release);
    return had;
}

bool should_fail() {
    ++made;
    long left = countdown.load();
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) {
                fired = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

void *counted(void *p, const void *allocated_from) {
    if (p == nullptr) return p;
    ++live;
    if (watcher.load() != nullptr) exchange_site(p, allocated_from);
    return p;
}

void release(void *p) {
    if (p == nullptr) return;
    if (torture::FreeWatcher watch = watcher.load())
        watch(p, malloc_usable_size(p), exchange_site(p, nullptr));
    --live;
    __libc_free(p);
}

void *aligned(std::size_t alignment, std::size_t size, const void *allocated_from) {
    if (should_fail()) return errno = ENOMEM, nullptr;
    return counted(__libc_memalign(alignment, size), allocated_from);
}

}  // namespace

namespace torture {

void fail_allocation(long n) {
    fired = false;
    countdown = n;
}

bool stop_failing() {
    countdown = 0;
    return fired;
}

long live_blocks() { return live; }

long allocations() { return made; }

void watch_frees(FreeWatcher w) {
    if (w != nullptr) {
        std::memset(sites, 0, sizeof sites);  // no sites of an earlier watch
        // Bound now: binding it lazily inside free() would spill registers
        // that may hold the caller's bytes onto its stack.
        malloc_usable_size(sites);
    }
    watcher = w;
}

}  // namespace torture

// The replacements must be visible to the shared libraries (libcurl, yyjson,
// OpenSSL), whatever the project's default visibility.
#define REPLACES_LIBC __attribute__((visibility("default")))

extern "C" {

REPLACES_LIBC void *malloc(std::size_t size) {
    if (should_fail()) return errno = ENOMEM, nullptr;
    return counted(__libc_malloc(size), __builtin_return_address(0));
}

REPLACES_LIBC void *calloc(std::size_t count, std::size_t size) {
    if (should_fail()) return errno = ENOMEM, nullptr;
    return counted(__libc_calloc(count, size), __builtin_return_address(0));
}

REPLACES_LIBC void *realloc(void *p, std::size_t size) {
    if (p == nullptr) {
        if (should_fail()) return errno = ENOMEM, nullptr;
        return counted(__libc_malloc(size), __builtin_return_address(0));
    }
    if (size == 0) {
        --live;
        return __libc_realloc(p, 0);
    }
    if (should_fail()) return errno = ENOMEM, nullptr;
    if (watcher.load() == nullptr) return __libc_realloc(p, size);
    // Watched: always a new block, so the old one is shown on its way back.
    void *moved = counted(__libc_malloc(size), __builtin_return_address(0));
    if (moved == nullptr) return nullptr;
    std::size_t old_size = malloc_usable_size(p);
    std::memcpy(moved, p, old_size < size ? old_size : size);
    release(p);
    return moved;
}

REPLACES_LIBC void free(void *p) { release(p); }

REPLACES_LIBC void *memalign(std::size_t alignment, std::size_t size) {
    return aligned(alignment, size, __builtin_return_address(0));
}

REPLACES_LIBC void *aligned_alloc(std::size_t alignment, std::size_t size) {
    return aligned(alignment, size, __builtin_return_address(0));
}

REPLACES_LIBC int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    void *p = aligned(alignment, size, __builtin_return_address(0));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
