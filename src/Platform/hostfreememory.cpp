// Free memory back to the system with the GNU C library's trim; other C libraries of the host have
// no such call and keep what they keep.
#include "Platform/freememory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavero::orv::platform {

void ReturnLargeBlocksWhenFreed([[maybe_unused]] std::size_t bytes) {
#if defined(__GLIBC__)
    // A fixed threshold also stops the allocator from raising it after each large block it frees
    // (its default), which is what lets large blocks pile up in the heaps.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
    // Setting it fixes the trim threshold too, at 128 KB: heaps would then shrink and grow again
    // all the time under a stream of small records. Twice the block size, as the allocator's own
    // dynamic setting would have it.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
#endif
}

void ReturnFreeMemoryToSystem() {
#if defined(__GLIBC__)
    // 0: keep no padding at the top of the heap; every arena's free pages go back.
    malloc_trim(0);
#endif
}

}  // namespace tavero::orv::platform
