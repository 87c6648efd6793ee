#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tavero::orv::services {

// Hands calls from any thread to one object's thread, in the order they were handed over, with
// one queued call of the toolkit per batch instead of one per call. An agent that pushes
// thousands of messages must not fill the UI thread's event queue: everything queued there waits
// for what was queued before it, a click on the tray icon included. The receiving thread runs a
// batch in slices of at most `slice`, so that input and painting get their turn between them; a
// call that runs an event loop of its own finds the rest of the batch delivered, still in order.
// After a batch the receiving thread looks again only once `gather` has passed: while messages keep
// coming, it wakes once per gathering rather than once per message (each wake-up costs the thread
// more than handling a small message does).
class BatchedHandOff {
public:
    static constexpr std::chrono::milliseconds kDefaultSlice{8};
    static constexpr std::chrono::milliseconds kDefaultGather{1};

    // `context` is the object whose thread runs the calls; calls still waiting when it is
    // destroyed are dropped with this object, which must not outlive it.
    explicit BatchedHandOff(QObject* context, std::chrono::milliseconds slice = kDefaultSlice,
                            std::chrono::milliseconds gather = kDefaultGather);

    BatchedHandOff(const BatchedHandOff&) = delete;
    BatchedHandOff& operator=(const BatchedHandOff&) = delete;

    // Any thread.
    void Post(std::function<void()> call);
    // Calls handed over and not yet run.
    std::size_t Waiting() const;

private:
    // The context's thread.
    void Drain();

    QObject* context_;
    std::chrono::milliseconds slice_;
    std::chrono::milliseconds gather_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    // A Drain() is on its way (queued, or waiting for the gathering to end) and has not started yet.
    bool drainQueued_ = false;
};

}  // namespace tavero::orv::services
