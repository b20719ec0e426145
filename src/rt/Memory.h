#pragma once
// How the process's heap treats large blocks.
//
// glibc serves a block above its mapping threshold with a mapping of its
// own, given back when freed, but raises that threshold to the size of the
// largest such block freed so far: from then on blocks of that size come
// from its arenas, which keep freed pages for the next use. A process that
// handles a large outside text now and then on several threads (an artwork
// line of megabytes every second) then grows by tens of megabytes that it
// never uses again.
//
// `keepLargeBlocksApart()` fixes the threshold at `kLargeBlockBytes`: every
// larger block is mapped on its own and unmapped when freed, whatever was
// freed before. Call it once, before threads start. Without glibc's malloc
// (a sanitizer's allocator) it changes nothing.
#include <cstddef>

namespace rt {

constexpr size_t kLargeBlockBytes = size_t(1) << 20;

void keepLargeBlocksApart();

// Hands the heap's free pages back to the system: the arenas keep the pages
// of freed blocks for their next use unless asked.
void giveBackFreeMemory();

}  // namespace rt
