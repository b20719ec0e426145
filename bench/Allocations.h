#pragma once
// Counts the allocations of the whole benchmark program (every thread),
// through its own `operator new`: what a steady frame path asks of the
// allocator shows as a count, not as time lost somewhere in malloc.
#include <cstdint>

namespace bench {

// Allocations made so far by `operator new`, in every thread.
uint64_t allocations();

}  // namespace bench
