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
//
// What waits is counted (calls, and the bytes of outside text they carry). Calls for what the
// agent sends are offered with PostWithin, which refuses one that would take the waiting calls
// past the limits: the sender (a hub's reader) then ends its connection rather than waiting for the
// receiving thread, which a sender must never do. Calls the program itself makes (a connection
// gained or lost, a request's answer) are always taken.
class BatchedHandOff {
public:
    static constexpr std::chrono::milliseconds kDefaultSlice{8};
    static constexpr std::chrono::milliseconds kDefaultGather{1};

    // What may wait at once. An agent at work hands over a few messages a second, and a burst of
    // some thousands is drained in well under a second; these are met only by a peer that sends
    // faster than the receiving thread can handle for a long while, or while that thread is held.
    static constexpr std::size_t kMaxWaitingCalls = 50000;
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{64} * 1024 * 1024;
    struct Limits {
        std::size_t calls;
        std::size_t bytes;
    };

    // Calls and bytes waiting.
    struct Load {
        std::size_t calls = 0;
        std::size_t bytes = 0;
    };

    // `context` is the object whose thread runs the calls; calls still waiting when it is
    // destroyed are dropped with this object, which must not outlive it.
    explicit BatchedHandOff(QObject* context, std::chrono::milliseconds slice = kDefaultSlice,
                            std::chrono::milliseconds gather = kDefaultGather);

    BatchedHandOff(const BatchedHandOff&) = delete;
    BatchedHandOff& operator=(const BatchedHandOff&) = delete;

    // Set before anything is handed over.
    void SetLimits(Limits limits);
    Limits limits() const { return limits_; }

    // Any thread. Always taken.
    void Post(std::function<void()> call);
    // Any thread. Takes `call`, which holds `bytes` of outside text, unless the calls waiting would
    // then be more than the limits allow; false then, and nothing was taken.
    bool PostWithin(std::function<void()> call, std::size_t bytes);
    // Calls handed over and not yet run.
    std::size_t Waiting() const;
    // The same with their bytes, and the most that waited at once so far.
    Load WaitingLoad() const;
    Load PeakLoad() const;

private:
    // The context's thread.
    void Drain();

    QObject* context_;
    std::chrono::milliseconds slice_;
    std::chrono::milliseconds gather_;
    struct Call {
        std::function<void()> run;
        std::size_t bytes = 0;
    };
    // Under mutex_.
    void Take(std::function<void()> call, std::size_t bytes);

    Limits limits_{kMaxWaitingCalls, kMaxWaitingBytes};
    mutable std::mutex mutex_;
    std::deque<Call> calls_;
    Load waiting_;
    Load peak_;
    // A Drain() is on its way (queued, or waiting for the gathering to end) and has not started yet.
    bool drainQueued_ = false;
};

}  // namespace tavero::orv::services
