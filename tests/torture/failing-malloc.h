// Replaces the C allocator of this test program so that one chosen
// allocation fails, and counts the blocks alive, so a test can make every
// allocation of a call fail in turn and check that nothing leaks.
#pragma once

namespace torture {

// Makes the n-th allocation from now on (1 = the next one) return NULL.
void fail_allocation(long n);
// Stops injecting; returns whether the chosen allocation was reached.
bool stop_failing();
// Heap blocks allocated and not yet freed, program-wide.
long live_blocks();
// Allocations made so far, program-wide.
long allocations();

}  // namespace torture
