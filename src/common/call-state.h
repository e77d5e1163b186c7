// SPDX-License-Identifier: MIT
// Whether a call is running, whether auth_cancel() asked it to end, and the
// descriptor that wakes a request waiting for the network when it did. The
// core opens and closes each call that talks to a service; the built-in
// backend waits on the descriptor beside libcurl's sockets.
//
// The state is one lock-free atomic word, stamped with the id of the process
// whose call it describes, so that a child after fork(), whose copy says a
// call was running, sees none. The descriptor is the running call's own: an
// eventfd made for it and closed when it ends, and auth_cancel() writes to it
// only while the word says it is open, which the call's end waits for. A call
// that nobody cancels takes one atomic exchange at each end and no lock.
#pragma once

#include <cstdint>

namespace auth_client {

// Opens the call of the calling process: nothing cancelled, no descriptor.
void begin_call() noexcept;

// Closes it, after any auth_cancel() that is writing to its descriptor has
// written, and closes the descriptor. True when auth_cancel() asked the call
// to end.
bool end_call() noexcept;

// True when auth_cancel() asked the running call to end.
bool call_cancelled() noexcept;

// The running call's wake-up descriptor, made at the first request that asks
// for it: it becomes readable when auth_cancel() asks the call to end. -1
// when no call of this process runs, or when no descriptor could be made;
// call_cancelled() is then the only sign.
int call_wake_descriptor() noexcept;

// auth_cancel(): asks the running call to end and wakes it. 1 when a call of
// this process was running, 0 when none was. Async-signal-safe: atomics,
// getpid() and write() alone, with errno kept.
std::int32_t cancel_call() noexcept;

}  // namespace auth_client
