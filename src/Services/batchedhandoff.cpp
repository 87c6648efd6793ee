#include "Services/batchedhandoff.h"

#include <QTimer>
#include <algorithm>
#include <utility>

#include "threadhandoff.h"

namespace tavero::orv::services {

BatchedHandOff::BatchedHandOff(QObject* context, std::chrono::milliseconds slice,
                               std::chrono::milliseconds gather)
    : context_(context), slice_(slice), gather_(gather) {}

void BatchedHandOff::SetLimits(Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

void BatchedHandOff::Post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    Take(std::move(call), 0);
}

bool BatchedHandOff::PostWithin(std::function<void()> call, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (waiting_.calls + 1 > limits_.calls || waiting_.bytes + bytes > limits_.bytes) {
        return false;
    }
    Take(std::move(call), bytes);
    return true;
}

void BatchedHandOff::Take(std::function<void()> call, std::size_t bytes) {
    calls_.push_back(Call{std::move(call), bytes});
    ++waiting_.calls;
    waiting_.bytes += bytes;
    peak_.calls = std::max(peak_.calls, waiting_.calls);
    peak_.bytes = std::max(peak_.bytes, waiting_.bytes);
    if (!drainQueued_) {
        drainQueued_ = true;
        PostToThreadOf(context_, [this] { Drain(); });
    }
}

std::size_t BatchedHandOff::Waiting() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

BatchedHandOff::Load BatchedHandOff::WaitingLoad() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

BatchedHandOff::Load BatchedHandOff::PeakLoad() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void BatchedHandOff::Drain() {
    const auto sliceEnd = std::chrono::steady_clock::now() + slice_;
    std::unique_lock lock(mutex_);
    drainQueued_ = false;
    if (calls_.empty()) {
        return;  // the gathering after a batch brought nothing: the next call wakes the thread
    }
    while (!calls_.empty()) {
        if (calls_.size() > 1 && !drainQueued_) {
            // The rest comes in a later turn of the event loop when this slice ends, or inside an
            // event loop that one of these calls runs.
            drainQueued_ = true;
            PostToThreadOf(context_, [this] { Drain(); });
        }
        std::function<void()> call = std::move(calls_.front().run);
        --waiting_.calls;
        waiting_.bytes -= calls_.front().bytes;
        calls_.pop_front();
        lock.unlock();
        call();
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            return;
        }
        lock.lock();
    }
    if (!drainQueued_ && gather_.count() > 0) {
        // What comes in the next moment is gathered and handled in one go.
        drainQueued_ = true;
        QTimer::singleShot(gather_, context_, [this] { Drain(); });
    }
}

}  // namespace tavero::orv::services
