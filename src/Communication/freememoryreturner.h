#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tavero::orv::communication {

// Hands the memory a large record of the agent took back to the system once the link has freed
// it. The C allocator keeps freed memory for reuse, so without this the program's resident size
// stays at its largest burst for as long as it runs. Returning it walks the whole heap, so it runs
// on a thread of its own (no reader waits for it) and at most once per interval: a flood of large
// records costs one return per interval, a little after the flood's last record.
class FreeMemoryReturner {
public:
    // Records whose release asks for a return: smaller ones are the allocator's everyday reuse.
    static constexpr std::size_t kLargeReleaseBytes = std::size_t{1024} * 1024;

    // The one the link uses: a wait of 200 ms after a request, at most one return a second, the
    // platform's return of free memory.
    static FreeMemoryReturner& Shared();

    // `settle`: how long after a request the return waits for more (a flood is one return);
    // `interval`: the least time between two returns; `returnMemory` does the work.
    FreeMemoryReturner(std::chrono::milliseconds settle, std::chrono::milliseconds interval,
                       std::function<void()> returnMemory);
    // Prompt: a return waiting for its time is dropped; one under way is finished.
    ~FreeMemoryReturner();

    FreeMemoryReturner(const FreeMemoryReturner&) = delete;
    FreeMemoryReturner& operator=(const FreeMemoryReturner&) = delete;

    // Asks for a return soon. Cheap and never waits for a return; callable from any thread.
    void Request();
    // Requests made so far, and how many of them a finished return has served (a request is
    // served by the first return that starts after it).
    std::uint64_t Requests() const;
    std::uint64_t RequestsServed() const;
    // Returns made so far.
    std::uint64_t Returns() const;

private:
    void Run();

    const std::chrono::milliseconds settle_;
    const std::chrono::milliseconds interval_;
    const std::function<void()> returnMemory_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t requests_ = 0;
    std::uint64_t served_ = 0;
    bool stopping_ = false;
    std::uint64_t returns_ = 0;
    // Started by the first request: a program whose agent never sends a large record has none.
    std::thread worker_;
};

}  // namespace tavero::orv::communication
