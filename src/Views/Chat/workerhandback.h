#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The only way a worker thread reaches a window: a call queued to the window's thread while the
// window still exists. The window detaches in its destructor; from then on calls are dropped.
// It also counts the workers still running, so that the window can wait for them to let go of
// everything before the rest of it goes away.
class WorkerHandBack {
public:
    // Held by a worker for its whole run.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<WorkerHandBack> handBack);
        ~Ticket();
        Ticket(Ticket&& other) noexcept = default;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;

        // Queues `call` to the target's thread; false (and `call` dropped) once detached.
        bool Post(std::function<void()> call) const;

    private:
        std::shared_ptr<WorkerHandBack> handBack_;
    };

    explicit WorkerHandBack(QObject* target);

    // Counts a new worker; call on the owner's thread before starting it.
    static Ticket Enter(const std::shared_ptr<WorkerHandBack>& handBack);

    // No call reaches the target after this returns.
    void Detach();
    // Waits until every worker has ended, at most `bound`. True when none is left.
    bool WaitForWorkers(std::chrono::milliseconds bound);

    WorkerHandBack(const WorkerHandBack&) = delete;
    WorkerHandBack& operator=(const WorkerHandBack&) = delete;

private:
    bool Post(std::function<void()> call);
    void Leave();

    std::mutex mutex_;
    std::condition_variable workersDone_;
    QObject* target_;
    int workers_ = 0;
};
