/*
 * Tunes the heap where malloc.h offers the means.
 */
#include "rt/Memory.h"

#include <malloc.h>

namespace rt {

void keepLargeBlocksApart() {
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, int(kLargeBlockBytes));
#endif
}

void giveBackFreeMemory() {
#ifdef __GLIBC__
    // Zero leaves no slack at the heap's top.
    malloc_trim(0);
#endif
}

}  // namespace rt
