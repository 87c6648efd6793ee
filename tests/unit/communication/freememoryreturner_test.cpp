// Handing freed memory back to the system after large records: on its own thread, coalesced.
#include "Communication/freememoryreturner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace freememoryreturnertest {
namespace {

using tavero::orv::communication::FreeMemoryReturner;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;

// Stands in for the platform's return: counts the calls and tells on which thread they ran.
class CountingReturn {
public:
    void operator()() {
        {
            std::lock_guard lock(mutex_);
            ++calls_;
            threads_.push_back(std::this_thread::get_id());
        }
        changed_.notify_all();
    }
    bool WaitForCalls(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return calls_ >= count; });
    }
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    std::vector<std::thread::id> threads_;
};

// The platform's return is a system call that may take a while: it never runs on the caller's
// thread, and one request is served by exactly one return.
TEST(FreeMemoryReturnerTest, ARequestIsServedOnceOnAnotherThread) {
    CountingReturn counting;
    FreeMemoryReturner returner(1ms, 1ms, [&counting] { counting(); });
    EXPECT_EQ(returner.Returns(), 0u);
    returner.Request();
    ASSERT_TRUE(counting.WaitForCalls(1));
    ASSERT_EQ(counting.Threads().size(), 1u);
    EXPECT_NE(counting.Threads().front(), std::this_thread::get_id());
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (returner.RequestsServed() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(returner.Requests(), 1u);
    EXPECT_EQ(returner.RequestsServed(), 1u);
    EXPECT_EQ(returner.Returns(), 1u);
}

// A flood of large records, from several readers at once: one return for the burst, and the next
// requests wait for the interval (an hour here) instead of walking the heap again.
TEST(FreeMemoryReturnerTest, AFloodOfRequestsCostsOneReturnPerInterval) {
    CountingReturn counting;
    {
        FreeMemoryReturner returner(1ms, std::chrono::hours(1), [&counting] { counting(); });
        returner.Request();
        ASSERT_TRUE(counting.WaitForCalls(1));
        std::vector<std::thread> readers;
        for (int reader = 0; reader < 4; ++reader) {
            readers.emplace_back([&returner] {
                for (int i = 0; i < 1000; ++i) {
                    returner.Request();
                }
            });
        }
        for (auto& reader : readers) {
            reader.join();
        }
        EXPECT_EQ(returner.Requests(), 4001u);
        EXPECT_EQ(returner.Returns(), 1u);
        // Destroyed with a return waiting for its interval: dropped, not waited for.
    }
    EXPECT_EQ(counting.Calls(), 1);
}

// Requests during the settling wait join the return that is waiting; none is left unserved.
TEST(FreeMemoryReturnerTest, RequestsWhileAReturnSettlesAreServedByIt) {
    CountingReturn counting;
    FreeMemoryReturner returner(50ms, 1ms, [&counting] { counting(); });
    for (int i = 0; i < 100; ++i) {
        returner.Request();
    }
    ASSERT_TRUE(counting.WaitForCalls(1));
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (returner.RequestsServed() < 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(returner.RequestsServed(), 100u);
}

// Without a request nothing runs, not even a thread; destruction is immediate.
TEST(FreeMemoryReturnerTest, NoRequestNoReturn) {
    CountingReturn counting;
    {
        FreeMemoryReturner returner(1ms, 1ms, [&counting] { counting(); });
    }
    EXPECT_EQ(counting.Calls(), 0);
}

}  // namespace
}  // namespace freememoryreturnertest
