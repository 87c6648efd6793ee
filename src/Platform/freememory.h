#pragma once

#include <cstddef>

// Memory the C allocator keeps after it was freed. Free of the toolkit, so that the agent link
// (which has no toolkit) can hand back what a large record of the agent took.
namespace tavero::orv::platform {

// Has the allocator take blocks of at least `bytes` straight from the system and give each back
// when it is freed. Otherwise it keeps large blocks in the heap of the thread that freed them,
// whose top not even a return of free memory reaches. Process-wide; does nothing where the
// allocator offers no such setting.
void ReturnLargeBlocksWhenFreed(std::size_t bytes);

// Asks the allocator to give its free pages back to the system, so that memory a large burst
// took (a large record of the agent, the start-up's work) stops counting in the resident size.
// Takes a while on a large heap: call it off any path that waits for it. Does nothing where the
// allocator offers no such call.
void ReturnFreeMemoryToSystem();

}  // namespace tavero::orv::platform
