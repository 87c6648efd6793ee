#include "threadhandoff.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/waitfor.h"

using tavero::orv::PostToThreadOf;

namespace {

// What a worker built before posting, read through a pointer by the call: in the race-checking
// build this fails unless the hand-off orders the worker's writes before the call.
struct Built {
    std::vector<std::string> lines;
};

}  // namespace

TEST(ThreadHandOffTest, CallsFromAWorkerRunOnTheTargetThreadInOrderAndSeeWhatItBuilt) {
    QObject target;
    std::vector<std::string> seen;
    std::vector<bool> onTargetThread;
    constexpr int kCalls = 20;

    // The worker stays alive until the calls have run: joining it first would order its writes
    // before the reads by itself, and the hand-off would go unchecked.
    std::promise<void> callsRan;
    std::thread worker([&target, &seen, &onTargetThread, finished = callsRan.get_future()] {
        for (int call = 0; call < kCalls; ++call) {
            auto built = std::make_shared<Built>();
            built->lines.push_back("call " + std::to_string(call));
            const bool queued = PostToThreadOf(&target, [built, &target, &seen, &onTargetThread] {
                onTargetThread.push_back(QThread::currentThread() == target.thread());
                seen.push_back(built->lines.front());
            });
            EXPECT_TRUE(queued);
        }
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    });

    const bool allRan = WaitFor([&] { return seen.size() == kCalls; });
    callsRan.set_value();
    worker.join();
    ASSERT_TRUE(allRan);
    for (int call = 0; call < kCalls; ++call) {
        EXPECT_EQ(seen[static_cast<std::size_t>(call)], "call " + std::to_string(call));
        EXPECT_TRUE(onTargetThread[static_cast<std::size_t>(call)]);
    }
}

TEST(ThreadHandOffTest, CallQueuedToATargetDestroyedBeforeItRunsIsDropped) {
    bool ran = false;
    auto target = std::make_unique<QObject>();
    std::thread worker([&] { EXPECT_TRUE(PostToThreadOf(target.get(), [&ran] { ran = true; })); });
    worker.join();
    target.reset();

    // A call queued afterwards to a live object runs: the first one had its chance to run by then.
    QObject witness;
    bool witnessRan = false;
    PostToThreadOf(&witness, [&witnessRan] { witnessRan = true; });
    ASSERT_TRUE(WaitFor([&] { return witnessRan; }));
    EXPECT_FALSE(ran);
}
