// SPDX-License-Identifier: MIT
#include "call-state.h"

#include <errno.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

namespace auth_client {

namespace {

// The call's state: its process's id in the high half, flags in the low one;
// 0 when no call runs.
constexpr std::uint64_t kRunning = 1;
constexpr std::uint64_t kCancelled = 2;
constexpr std::uint64_t kHasDescriptor = 4;  // s_descriptor is the call's, and open
constexpr std::uint64_t kWriting = 8;        // an auth_cancel() is writing to it
constexpr int kProcessShift = 32;

std::atomic<std::uint64_t> s_state{0};
std::atomic<int> s_descriptor{-1};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "auth_cancel() may use lock-free atomics only");

std::uint64_t this_process() noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(getpid())) << kProcessShift;
}

// Whether `state` describes a running call of this process.
bool runs_here(std::uint64_t state) noexcept {
    return (state & kRunning) != 0 && (state >> kProcessShift) << kProcessShift == this_process();
}

}  // namespace

void begin_call() noexcept {
    // Whatever a copy made by fork() said is another process's.
    s_state.store(this_process() | kRunning, std::memory_order_release);
}

bool end_call() noexcept {
    std::uint64_t state = s_state.load(std::memory_order_acquire);
    for (;;) {
        if ((state & kWriting) != 0) {
            // One write() to an eventfd, on another thread.
            sched_yield();
            state = s_state.load(std::memory_order_acquire);
        } else if (s_state.compare_exchange_weak(state, 0, std::memory_order_acq_rel)) {
            break;
        }
    }
    if ((state & kHasDescriptor) != 0) {
        close(s_descriptor.exchange(-1, std::memory_order_relaxed));
    }
    return (state & kCancelled) != 0;
}

bool call_cancelled() noexcept {
    return (s_state.load(std::memory_order_acquire) & kCancelled) != 0;
}

int call_wake_descriptor() noexcept {
    std::uint64_t state = s_state.load(std::memory_order_acquire);
    if (!runs_here(state)) {
        return -1;
    }
    if ((state & kHasDescriptor) != 0) {
        return s_descriptor.load(std::memory_order_relaxed);
    }
    int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) {
        return -1;
    }
    s_descriptor.store(descriptor, std::memory_order_relaxed);
    // Only auth_cancel() changes the word meanwhile, setting flags.
    while (
        !s_state.compare_exchange_weak(state, state | kHasDescriptor, std::memory_order_acq_rel)) {
    }
    return descriptor;
}

std::int32_t cancel_call() noexcept {
    std::uint64_t state = s_state.load(std::memory_order_acquire);
    std::uint64_t next = 0;
    do {
        if (!runs_here(state)) {
            return 0;
        }
        if ((state & kCancelled) != 0) {
            return 1;
        }
        next = state | kCancelled | ((state & kHasDescriptor) != 0 ? kWriting : 0);
    } while (!s_state.compare_exchange_weak(state, next, std::memory_order_acq_rel));
    if ((next & kWriting) != 0) {
        int saved = errno;
        const std::uint64_t one = 1;
        // The counter cannot overflow: this is the call's only write.
        while (write(s_descriptor.load(std::memory_order_relaxed), &one, sizeof one) < 0 &&
               errno == EINTR) {
        }
        s_state.fetch_and(~kWriting, std::memory_order_acq_rel);
        errno = saved;
    }
    return 1;
}

}  // namespace auth_client
