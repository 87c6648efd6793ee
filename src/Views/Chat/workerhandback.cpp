#include "Views/Chat/workerhandback.h"

#include <utility>

#include "threadhandoff.h"

WorkerHandBack::Ticket::Ticket(std::shared_ptr<WorkerHandBack> handBack) : handBack_(std::move(handBack)) {}

WorkerHandBack::Ticket::~Ticket() {
    if (handBack_) {
        handBack_->Leave();
    }
}

bool WorkerHandBack::Ticket::Post(std::function<void()> call) const {
    return handBack_ && handBack_->Post(std::move(call));
}

WorkerHandBack::WorkerHandBack(QObject* target) : target_(target) {}

WorkerHandBack::Ticket WorkerHandBack::Enter(const std::shared_ptr<WorkerHandBack>& handBack) {
    {
        const std::lock_guard lock(handBack->mutex_);
        ++handBack->workers_;
    }
    return Ticket(handBack);
}

void WorkerHandBack::Detach() {
    const std::lock_guard lock(mutex_);
    target_ = nullptr;
}

bool WorkerHandBack::WaitForWorkers(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return workersDone_.wait_for(lock, bound, [this] { return workers_ == 0; });
}

bool WorkerHandBack::Post(std::function<void()> call) {
    // Posting under the lock: the target cannot be destroyed between the check and the post, and
    // an event posted to it is discarded with it if it dies before the event runs.
    const std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
        return false;
    }
    return tavero::orv::PostToThreadOf(target_, std::move(call));
}

void WorkerHandBack::Leave() {
    const std::lock_guard lock(mutex_);
    --workers_;
    if (workers_ == 0) {
        workersDone_.notify_all();
    }
}
