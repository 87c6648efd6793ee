#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <thread>

#include "Services/batchedhandoff.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::services::BatchedHandOff;
using namespace std::chrono_literals;

// Calls handed over from another thread, as a hub's reader hands pushed messages over.
void PostFromAnotherThread(BatchedHandOff& handOff, QStringList& order, int count) {
    std::thread reader([&] {
        for (int i = 1; i <= count; ++i) {
            handOff.Post([&order, i] { order << QStringLiteral("call %1").arg(i); });
        }
    });
    reader.join();
}

TEST(BatchedHandOff, RunsEveryCallInOrderOnTheContextThread) {
    QObject context;
    BatchedHandOff handOff(&context);
    QStringList order;
    PostFromAnotherThread(handOff, order, 1000);
    ASSERT_TRUE(WaitFor([&] { return order.size() == 1000; }));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(order.at(i), QStringLiteral("call %1").arg(i + 1));
    }
    EXPECT_EQ(handOff.Waiting(), 0u);
}

// A batch does not hold the thread for longer than its slice: each turn of the event loop runs one
// slice, and input, timers and painting are handled between turns. With a slice of zero, one call
// per turn.
TEST(BatchedHandOff, EachTurnOfTheEventLoopRunsOneSlice) {
    QObject context;
    BatchedHandOff handOff(&context, 0ms);
    QStringList order;
    PostFromAnotherThread(handOff, order, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(order, QStringList({"call 1"}));
    EXPECT_EQ(handOff.Waiting(), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(order, QStringList({"call 1", "call 2"}));
    ASSERT_TRUE(WaitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(order.back(), QStringLiteral("call 3"));
}

// A call that runs an event loop (a modal wait) finds the rest of the batch delivered inside it,
// in order, and nothing is delivered twice.
TEST(BatchedHandOff, ACallRunningAnEventLoopSeesTheRestInOrder) {
    QObject context;
    BatchedHandOff handOff(&context);
    QStringList order;
    handOff.Post([&] {
        order << QStringLiteral("call 1 begins");
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (order.size() >= 3) {
                loop.quit();
            }
        });
        poll.start(1);
        loop.exec();
        order << QStringLiteral("call 1 ends");
    });
    handOff.Post([&] { order << QStringLiteral("call 2"); });
    handOff.Post([&] { order << QStringLiteral("call 3"); });
    ASSERT_TRUE(WaitFor([&] { return order.size() == 4; }));
    EXPECT_EQ(order, QStringList({"call 1 begins", "call 2", "call 3", "call 1 ends"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 4);
}

// What the agent sends is taken only within the limits, counted in calls and in bytes; what the
// program itself hands over always is. A refusal takes nothing, and what waits runs as before.
TEST(BatchedHandOff, OffersPastTheLimitsAreRefusedAndWhatWaitsStillRuns) {
    QObject context;
    BatchedHandOff handOff(&context);
    handOff.SetLimits({3, 100});
    QStringList order;
    EXPECT_TRUE(handOff.PostWithin([&] { order << QStringLiteral("a"); }, 60));
    EXPECT_FALSE(handOff.PostWithin([&] { order << QStringLiteral("too many bytes"); }, 41));
    EXPECT_TRUE(handOff.PostWithin([&] { order << QStringLiteral("b"); }, 40));
    EXPECT_TRUE(handOff.PostWithin([&] { order << QStringLiteral("c"); }, 0));
    EXPECT_FALSE(handOff.PostWithin([&] { order << QStringLiteral("too many calls"); }, 0));
    handOff.Post([&] { order << QStringLiteral("the program's own"); });
    EXPECT_EQ(handOff.WaitingLoad().calls, 4u);
    EXPECT_EQ(handOff.WaitingLoad().bytes, 100u);
    ASSERT_TRUE(WaitFor([&] { return order.size() == 4; }));
    EXPECT_EQ(order, QStringList({"a", "b", "c", "the program's own"}));
    EXPECT_EQ(handOff.WaitingLoad().calls, 0u);
    EXPECT_EQ(handOff.WaitingLoad().bytes, 0u);
    EXPECT_EQ(handOff.PeakLoad().calls, 4u);
    EXPECT_EQ(handOff.PeakLoad().bytes, 100u);
    // Room again once it ran.
    EXPECT_TRUE(handOff.PostWithin([&] { order << QStringLiteral("d"); }, 100));
    ASSERT_TRUE(WaitFor([&] { return order.size() == 5; }));
}

// Calls still waiting when the context goes are dropped with it.
TEST(BatchedHandOff, CallsWaitingWhenTheContextGoesAreDropped) {
    int ran = 0;
    {
        QObject context;
        BatchedHandOff handOff(&context);
        handOff.Post([&] { ++ran; });
        EXPECT_EQ(handOff.Waiting(), 1u);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

}  // namespace
