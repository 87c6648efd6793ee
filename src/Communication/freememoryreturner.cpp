/*
 * Counts requests and lets one worker thread serve them in batches. Request raises a counter and
 * wakes the worker, which waits for the settle time and the interval, then calls the return
 * function and marks the batch served. The mutex guards the counters and the stop flag, and one
 * condition variable carries every wake-up.
 */
#include "Communication/freememoryreturner.h"

#include <utility>

#include "Platform/freememory.h"

namespace tavero::orv::communication {

FreeMemoryReturner& FreeMemoryReturner::Shared() {
    // Never destroyed: a reader thread may still free a record while the program exits.
    static auto* const shared = new FreeMemoryReturner(
        std::chrono::milliseconds(200), std::chrono::seconds(1), platform::ReturnFreeMemoryToSystem);
    return *shared;
}

FreeMemoryReturner::FreeMemoryReturner(std::chrono::milliseconds settle, std::chrono::milliseconds interval,
                                       std::function<void()> returnMemory)
    : settle_(settle), interval_(interval), returnMemory_(std::move(returnMemory)) {}

FreeMemoryReturner::~FreeMemoryReturner() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void FreeMemoryReturner::Request() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        ++requests_;
        if (!worker_.joinable()) {
            worker_ = std::thread([this] { Run(); });
        }
    }
    changed_.notify_all();
}

std::uint64_t FreeMemoryReturner::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::uint64_t FreeMemoryReturner::RequestsServed() const {
    std::lock_guard lock(mutex_);
    return served_;
}

std::uint64_t FreeMemoryReturner::Returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
}

void FreeMemoryReturner::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    auto lastReturn = Clock::time_point::min();
    for (;;) {
        changed_.wait(lock, [this] { return requests_ > served_ || stopping_; });
        if (stopping_) {
            return;
        }
        const auto now = Clock::now();
        // With a settle of 200 ms and an interval of 1000 ms, a request seen 100 ms after the last
        // return is due at 1000, not 300. The minimum time point means no return has been made
        // yet.
        const auto due = lastReturn == Clock::time_point::min()
                             ? now + settle_
                             : std::max(now + settle_, lastReturn + interval_);
        // Only stopping ends this wait early; further requests join the batch without moving its
        // due time.
        if (changed_.wait_until(lock, due, [this] { return stopping_; })) {
            return;
        }
        // Requests made from here on ask for the next return: the memory they free may be freed
        // after this one has looked.
        const auto serving = requests_;
        // Unlocked during the slow call so that Request and the counters stay quick.
        lock.unlock();
        returnMemory_();
        lock.lock();
        // The earlier snapshot, not requests_: if 5 were being served and a sixth came meanwhile,
        // 6 > 5 starts another round.
        served_ = serving;
        ++returns_;
        lastReturn = Clock::now();
        changed_.notify_all();
    }
}

}  // namespace tavero::orv::communication
