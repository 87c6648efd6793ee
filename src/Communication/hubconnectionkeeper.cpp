#include "Communication/hubconnectionkeeper.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "Communication/linklog.h"

namespace tavero::orv::communication {

namespace {

// One attempt per wait: the waits between attempts are the policy's, not the manager's.
constexpr int kAttemptDeadlineSeconds = 0;

}  // namespace

// Shared with the lost-connection callbacks installed on the managers (which only hold it weakly),
// so that a manager outliving the keeper reaches nothing.
struct HubConnectionKeeper::State {
    HubType hub;
    std::string host;
    std::uint16_t port;
    ReconnectPolicy policy;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool reconnecting = false;
    // Set once the owner has heard of the loss: the worker may start.
    bool reconnectRequested = false;
    // The policy's attempt number of the next attempt. It runs on across connections that did
    // not stay up (see ReconnectPolicy) and restarts from 0 after one that did.
    std::size_t nextAttempt = 0;
    // When the current manager was connected.
    std::chrono::steady_clock::time_point connectedAt{};
    // When the attempts of the current attempt window started, oldest first.
    std::deque<std::chrono::steady_clock::time_point> attemptStarts;
    // The way the hub failed last (a failed attempt, or a connection that did not stay up) and
    // how many times in a row it failed that way: the first is logged, the rest as a count.
    std::string lastFailure;
    std::size_t failureStreak = 0;
    std::shared_ptr<Manager> current;
    // The manager being connected by the worker, so that destruction can end its handshake.
    std::shared_ptr<Manager> attempt;
    std::shared_ptr<const Manager::UnhandledMessageCallback> unhandledMessage;
    LostCallback onLost;
    RestoredCallback onRestored;

    std::string HubName() const { return HubPathWord(hub); }
    std::string ShortLivedFailure() const {
        return "connections closed within " + std::to_string(policy.stableAfter.count()) + " ms of opening";
    }
    // Whether the connection of `manager` lasted long enough to restart the waits from the first.
    bool StayedUp(const Manager& manager) const;
    // Records a failure; true when it is a repeat of the previous one (to be logged quietly).
    bool NoteFailure(const std::string& failure);
    void NoteSuccess();
    // The wait before the next attempt: the policy's, stretched so that the attempt window never
    // holds more attempts than the policy allows.
    std::chrono::milliseconds WaitBefore(std::size_t attempt,
                                         std::chrono::steady_clock::time_point now) const;
    void InstallHook(const std::shared_ptr<State>& self, Manager& manager);
    void OnLost(const Manager* manager);
};

void HubConnectionKeeper::State::InstallHook(const std::shared_ptr<State>& self, Manager& manager) {
    manager.SetConnectionLost([weak = std::weak_ptr<State>(self), which = &manager] {
        if (const auto state = weak.lock()) {
            state->OnLost(which);
        }
    });
}

bool HubConnectionKeeper::State::StayedUp(const Manager&) const {
    // Time alone: an agent that answers one request on every connection and then drops it would
    // otherwise be reconnected at once, over and over.
    return std::chrono::steady_clock::now() - connectedAt >= policy.stableAfter;
}

// Counts that are powers of two are logged: a streak of an hour costs a handful of lines.
bool HubConnectionKeeper::State::NoteFailure(const std::string& failure) {
    if (failure == lastFailure) {
        ++failureStreak;
        if ((failureStreak & (failureStreak - 1)) == 0) {
            spdlog::warn("The {} hub failed the same way {} times in a row: {}", HubName(), failureStreak,
                         OutsideText(failure));
        }
        return true;
    }
    if (failureStreak > 1 && (failureStreak & (failureStreak - 1)) != 0) {
        spdlog::warn("The {} hub failed the same way {} times in a row: {}", HubName(), failureStreak,
                     OutsideText(lastFailure));
    }
    lastFailure = failure;
    failureStreak = 1;
    return false;
}

void HubConnectionKeeper::State::NoteSuccess() {
    if (failureStreak > 1 && (failureStreak & (failureStreak - 1)) != 0) {
        spdlog::warn("The {} hub failed the same way {} times in a row: {}", HubName(), failureStreak,
                     OutsideText(lastFailure));
    }
    lastFailure.clear();
    failureStreak = 0;
}

std::chrono::milliseconds HubConnectionKeeper::State::WaitBefore(
    std::size_t attempt, std::chrono::steady_clock::time_point now) const {
    auto wait = policy.DelayBefore(attempt);
    if (policy.maxAttemptsPerWindow > 0 && attemptStarts.size() >= policy.maxAttemptsPerWindow) {
        const auto oldestInWindow = attemptStarts[attemptStarts.size() - policy.maxAttemptsPerWindow];
        const auto allowedAt = oldestInWindow + policy.attemptWindow;
        if (allowedAt > now) {
            wait = std::max(wait, std::chrono::ceil<std::chrono::milliseconds>(allowedAt - now));
        }
    }
    return wait;
}

void HubConnectionKeeper::State::OnLost(const Manager* manager) {
    LostCallback callback;
    {
        std::lock_guard lock(mutex);
        if (stopping || reconnecting || current.get() != manager) {
            return;
        }
        reconnecting = true;
        callback = onLost;
        if (StayedUp(*manager)) {
            nextAttempt = 0;
            NoteSuccess();
            spdlog::warn("Connection to the {} hub lost; reconnecting", HubName());
        } else if (!NoteFailure(ShortLivedFailure())) {
            spdlog::warn("Connection to the {} hub lost; reconnecting", HubName());
        }
    }
    // The owner hears of the loss before the first attempt starts, so that nothing the new
    // connection brings can reach it before the loss does.
    if (callback) {
        callback();
    }
    {
        std::lock_guard lock(mutex);
        reconnectRequested = true;
    }
    wake.notify_all();
}

HubConnectionKeeper::HubConnectionKeeper(HubType hub, std::string host, std::uint16_t port,
                                         ReconnectPolicy policy)
    : state_(std::make_shared<State>()) {
    state_->hub = hub;
    state_->host = std::move(host);
    state_->port = port;
    state_->policy = std::move(policy);
    worker_ = std::thread([this] { Run(); });
}

HubConnectionKeeper::~HubConnectionKeeper() {
    std::shared_ptr<Manager> attempt;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        attempt = state_->attempt;
    }
    state_->wake.notify_all();
    if (attempt) {
        attempt->Stop();  // ends a handshake in progress
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    std::shared_ptr<Manager> current;
    {
        std::lock_guard lock(state_->mutex);
        current = std::move(state_->current);
    }
    if (current) {
        current->Stop();
        current->SetConnectionLost(nullptr);
        current->SetUnhandledMessage(nullptr);
    }
}

void HubConnectionKeeper::SetUnhandledMessage(Manager::UnhandledMessageCallback callback) {
    std::shared_ptr<Manager> current;
    {
        std::lock_guard lock(state_->mutex);
        state_->unhandledMessage =
            callback ? std::make_shared<const Manager::UnhandledMessageCallback>(std::move(callback))
                     : nullptr;
        current = state_->current;
        callback = state_->unhandledMessage ? *state_->unhandledMessage : nullptr;
    }
    if (current) {
        current->SetUnhandledMessage(std::move(callback));
    }
}

void HubConnectionKeeper::SetCallbacks(LostCallback onLost, RestoredCallback onRestored) {
    std::lock_guard lock(state_->mutex);
    state_->onLost = std::move(onLost);
    state_->onRestored = std::move(onRestored);
}

void HubConnectionKeeper::Watch(std::shared_ptr<Manager> manager) {
    Manager::UnhandledMessageCallback callback;
    {
        std::lock_guard lock(state_->mutex);
        state_->current = manager;
        state_->nextAttempt = 0;
        state_->connectedAt = std::chrono::steady_clock::now();
        // Without a manager there is nothing to lose: open the hub from the start.
        state_->reconnecting = !manager;
        state_->reconnectRequested = !manager;
        if (state_->unhandledMessage) {
            callback = *state_->unhandledMessage;
        }
    }
    if (!manager) {
        state_->wake.notify_all();
        return;
    }
    if (callback) {
        manager->SetUnhandledMessage(std::move(callback));
    }
    state_->InstallHook(state_, *manager);
}

std::shared_ptr<HubConnectionKeeper::Manager> HubConnectionKeeper::Current() const {
    std::lock_guard lock(state_->mutex);
    return state_->current;
}

bool HubConnectionKeeper::IsReconnecting() const {
    std::lock_guard lock(state_->mutex);
    return state_->reconnecting;
}

void HubConnectionKeeper::Run() {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&] { return state.stopping || state.reconnectRequested; });
        if (state.stopping) {
            return;
        }
        for (;;) {
            const std::size_t attempt = state.nextAttempt++;
            const auto delay = state.WaitBefore(attempt, std::chrono::steady_clock::now());
            if (state.wake.wait_for(lock, delay, [&] { return state.stopping; })) {
                return;
            }
            const auto startedAt = std::chrono::steady_clock::now();
            state.attemptStarts.push_back(startedAt);
            while (!state.attemptStarts.empty() &&
                   state.attemptStarts.front() + state.policy.attemptWindow <= startedAt) {
                state.attemptStarts.pop_front();
            }
            auto candidate = std::make_shared<Manager>();
            if (state.unhandledMessage) {
                // Before the connection exists: the agent greets at once.
                candidate->SetUnhandledMessage(*state.unhandledMessage);
            }
            state.attempt = candidate;
            // While the hub keeps failing the same way, the attempt's own lines are quiet.
            const bool quiet = state.failureStreak >= 2;
            lock.unlock();

            spdlog::log(quiet ? spdlog::level::debug : spdlog::level::info,
                        "Reconnecting to the {} hub (attempt {})", state.HubName(), attempt + 1);
            bool connected = false;
            std::string failure;
            try {
                const QuietAttemptScope scope(quiet);
                connected = candidate->Start(state.host, state.port, state.hub, kAttemptDeadlineSeconds);
                failure = candidate->StartFailure();
            } catch (const std::exception& error) {
                // Out of threads or memory: counts as a failed attempt, the next one may succeed.
                spdlog::error("Reconnecting to the {} hub: {}", state.HubName(), error.what());
                failure = error.what();
            }

            lock.lock();
            state.attempt.reset();
            if (state.stopping) {
                lock.unlock();
                candidate->Stop();
                return;
            }
            if (!connected) {
                if (!state.NoteFailure(failure)) {
                    spdlog::warn("Reconnecting to the {} hub failed; next attempt in {} ms ({})",
                                 state.HubName(),
                                 state.WaitBefore(attempt + 1, std::chrono::steady_clock::now()).count(),
                                 OutsideText(failure));
                }
                continue;
            }
            // The old manager stays with whoever still holds it (its requests fail at once) until
            // the owner has swapped it out.
            state.current = candidate;
            state.connectedAt = std::chrono::steady_clock::now();
            state.reconnecting = false;
            state.reconnectRequested = false;
            const RestoredCallback restored = state.onRestored;
            const bool quietSuccess = quiet && state.lastFailure == state.ShortLivedFailure();
            lock.unlock();

            // A hub whose connections keep closing at once says so in its count of failures.
            spdlog::log(quietSuccess ? spdlog::level::debug : spdlog::level::info,
                        "Reconnected to the {} hub", state.HubName());
            if (restored) {
                restored();
            }
            // After the owner heard of the new manager: a loss now is reported after it.
            state.InstallHook(state_, *candidate);
            lock.lock();
            break;
        }
    }
}

}  // namespace tavero::orv::communication
