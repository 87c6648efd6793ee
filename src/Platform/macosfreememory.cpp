// Free memory back to the system on macOS: every malloc zone is asked to release what it can.
#include <malloc/malloc.h>

#include "Platform/freememory.h"

namespace tavero::orv::platform {

void ReturnLargeBlocksWhenFreed(std::size_t) {
    // The system allocator already serves large blocks from the system; what it caches of them
    // freed is released by ReturnFreeMemoryToSystem.
}

void ReturnFreeMemoryToSystem() {
    // No zone: all of them; 0: as much as they can.
    malloc_zone_pressure_relief(nullptr, 0);
}

}  // namespace tavero::orv::platform
