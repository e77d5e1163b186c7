// SPDX-License-Identifier: MIT
// Replaces the C allocator of this test program so that one chosen
// allocation fails, and counts the blocks alive, so a test can make every
// allocation of a call fail in turn and check that nothing leaks. It can
// also show a test every block on its way back, to check what it still holds.
#pragma once

#include <cstddef>

namespace torture {

// Makes the n-th allocation from now on (1 = the next one) return NULL.
void fail_allocation(long n);
// Stops injecting; returns whether the chosen allocation was reached.
bool stop_failing();
// Heap blocks allocated and not yet freed, program-wide.
long live_blocks();
// Allocations made so far, program-wide.
long allocations();

// Called with each block about to be freed (realloc's old block included),
// its whole size, and the address in the code that allocated it (NULL for a
// block allocated before the watching began). It runs inside free(), so it
// must neither allocate nor free.
using FreeWatcher = void (*)(const void *block, std::size_t size, const void *allocated_from);
// Shows every freed block to `watcher` from now on; NULL stops it.
void watch_frees(FreeWatcher watcher);

}  // namespace torture
