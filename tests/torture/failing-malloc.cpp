#include "failing-malloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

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

void *counted(void *p) {
    if (p != nullptr) ++live;
    return p;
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

}  // namespace torture

// The replacements must be visible to the shared libraries (libcurl, yyjson,
// OpenSSL), whatever the project's default visibility.
#define REPLACES_LIBC __attribute__((visibility("default")))

extern "C" {

REPLACES_LIBC void *malloc(std::size_t size) {
    if (should_fail()) return errno = ENOMEM, nullptr;
    return counted(__libc_malloc(size));
}

REPLACES_LIBC void *calloc(std::size_t count, std::size_t size) {
    if (should_fail()) return errno = ENOMEM, nullptr;
    return counted(__libc_calloc(count, size));
}

REPLACES_LIBC void *realloc(void *p, std::size_t size) {
    if (p == nullptr) return malloc(size);
    if (size == 0) {
        --live;
        return __libc_realloc(p, 0);
    }
    if (should_fail()) return errno = ENOMEM, nullptr;
    return __libc_realloc(p, size);
}

REPLACES_LIBC void free(void *p) {
    if (p == nullptr) return;
    --live;
    __libc_free(p);
}

REPLACES_LIBC void *memalign(std::size_t alignment, std::size_t size) {
    if (should_fail()) return errno = ENOMEM, nullptr;
    return counted(__libc_memalign(alignment, size));
}

REPLACES_LIBC void *aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

REPLACES_LIBC int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    void *p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
