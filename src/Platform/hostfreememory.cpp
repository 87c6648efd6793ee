// Free memory back to the system with the GNU C library's trim; other C libraries of the host have
// no such call and keep what they keep.
#include "Platform/freememory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavero::orv::platform {

void ReturnFreeMemoryToSystem() {
#if defined(__GLIBC__)
    // 0: keep no padding at the top of the heap; every arena's free pages go back.
    malloc_trim(0);
#endif
}

}  // namespace tavero::orv::platform
