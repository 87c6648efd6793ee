#include "Communication/websocketrequestmanager.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Communication/hubrecord.h"
#include "Communication/websocketclient.h"

namespace tavero::orv::communication {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr auto kCleanerPeriod = std::chrono::milliseconds(200);

// How long a timed-out request keeps its place in the completion order, as a multiple of its own
// time-out (see the completion path of the reader).
constexpr int kLateCompletionGraceFactor = 3;

// An agent greets with one or two messages; this only bounds what a manager nobody listens to keeps.
constexpr std::size_t kMaxHeldMessages = 64;

struct PendingRequest {
    std::shared_ptr<std::promise<json>> promise;
    Clock::time_point sentAt;
    Clock::time_point deadline;
    // Set once the request has failed with a time-out: the entry then only waits for the late
    // completion that belongs to it, until this point in time.
    bool timedOut = false;
    Clock::time_point graceEnd{};
};

PendingRequest MakePending(std::shared_ptr<std::promise<json>> promise, int timeoutSeconds) {
    PendingRequest pending;
    pending.promise = std::move(promise);
    pending.sentAt = Clock::now();
    pending.deadline = pending.sentAt + std::chrono::seconds(timeoutSeconds);
    return pending;
}

std::future<json> FailedFuture(const char* text) {
    std::promise<json> promise;
    promise.set_exception(std::make_exception_ptr(std::runtime_error(text)));
    return promise.get_future();
}

void FailPromise(std::promise<json>& promise, const char* text) {
    try {
        promise.set_exception(std::make_exception_ptr(std::runtime_error(text)));
    } catch (const std::future_error&) {
        // Already answered or failed: nothing left to tell the requester.
    }
}

}  // namespace

// Shared by the manager and its threads: the reader holds it too, so that a manager released by
// its own unhandled-message callback (on the reader thread) cannot pull the state from under it.
struct WebSocketRequestManager::Impl {
    WebSocketClient client;

    std::mutex unhandledMessageMutex;
    std::shared_ptr<const UnhandledMessageCallback> unhandledMessage;

    // The agent greets a hub (state, chat availability) as soon as the handshake is done, which is
    // before the owner can install its callback on a started manager. Messages that arrive before
    // any callback was ever installed wait here and go to the first one, in order. Held while a
    // callback runs, so a held message and a fresh one cannot overtake each other; recursive
    // because a callback may replace itself.
    std::recursive_mutex deliveryMutex;
    bool callbackEverInstalled = false;
    bool heldOverflowLogged = false;
    std::vector<json> heldMessages;

    std::unordered_map<int, PendingRequest> keyedRequests;
    std::mutex keyedRequestsMutex;

    std::map<std::uint64_t, PendingRequest> resultRequests;
    std::uint64_t nextSequenceNumber = 1;
    std::mutex resultRequestsMutex;

    std::thread readerThread;
    std::thread cleanerThread;

    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    // A stopped manager is never started (again): a Stop() that comes before Start() has taken
    // running must still make that Start() give up.
    std::atomic<bool> stopRequested{false};
    // Set when the reader ended under a running manager; checked under the table locks, so that
    // a request registers before the tables are failed or sees the flag.
    std::atomic<bool> connectionLost{false};

    // Guards the lost-connection callback and whether it has been called.
    std::mutex connectionLostMutex;
    ConnectionLostCallback connectionLostCallback;
    bool connectionLostReported = false;

    // Start() creates the threads and Stop() joins them under this lock, so that a Stop() from
    // another thread during Start() either finds the threads to join or makes Start() give up.
    std::mutex lifecycleMutex;

    std::mutex cleanerMutex;
    std::condition_variable cleanerWake;

    void ReaderLoop();
    void CleanerLoop();
    void Handle(json& value);
    void HandleCompletion(json& value);
    void HandleKeyed(int key, json& value);
    void Deliver(const json& value);
    void Invoke(const UnhandledMessageCallback& callback, const json& value);
    void FailAll(const char* text);
    void ReportConnectionLost();
};

bool WebSocketRequestManager::IsConnectionLost(const std::exception& error) {
    return std::strcmp(error.what(), kConnectionLostError) == 0;
}

WebSocketRequestManager::WebSocketRequestManager() : impl_(std::make_shared<Impl>()) {}

WebSocketRequestManager::~WebSocketRequestManager() {
    Stop();
    {
        std::lock_guard lock(impl_->keyedRequestsMutex);
        for (auto& [key, pending] : impl_->keyedRequests) {
            FailPromise(*pending.promise, kShuttingDownError);
        }
        impl_->keyedRequests.clear();
    }
    {
        // Dropping the promises gives their futures the broken-promise error.
        std::lock_guard lock(impl_->resultRequestsMutex);
        impl_->resultRequests.clear();
    }
}

bool WebSocketRequestManager::Start(const std::string& host, std::uint16_t port, HubType hub,
                                    int deadlineSeconds) {
    auto& impl = *impl_;
    bool expected = false;
    if (!impl.running.compare_exchange_strong(expected, true)) {
        return false;
    }
    if (impl.stopRequested.load()) {
        impl.running.store(false);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(deadlineSeconds);
    for (;;) {
        const auto error = impl.client.Connect(host, port);
        if (!error) {
            break;
        }
        if (!impl.running.load()) {
            return false;  // stopped meanwhile
        }
        if (Clock::now() < deadline) {
            spdlog::warn("WebSocketRequestManager: Connect to {}:{} failed ({}). Retrying...", host, port,
                         error.message());
            std::this_thread::sleep_for(kRetryPause);
            if (Clock::now() < deadline && impl.running.load()) {
                continue;
            }
        }
        spdlog::error("WebSocketRequestManager: Failed to connect to {}:{} after retries - {}", host, port,
                      error.message());
        impl.running.store(false);
        return false;
    }

    const std::string hostText = host + ":" + std::to_string(port);
    const std::string target = HubUrlPath(hub);
    if (const auto error = impl.client.Handshake(hostText, target)) {
        spdlog::error("WebSocketRequestManager: Error handshaking to {}{} - {}", hostText, target,
                      error.message());
        impl.client.Close();
        impl.running.store(false);
        return false;
    }

    std::lock_guard lifecycle(impl.lifecycleMutex);
    if (!impl.running.load()) {
        // Stop() ran while the handshake was in progress; it found no threads to join.
        impl.client.Close();
        return false;
    }
    impl.connected.store(true);
    impl.readerThread = std::thread([state = impl_] { state->ReaderLoop(); });
    impl.cleanerThread = std::thread([state = impl_] { state->CleanerLoop(); });
    return true;
}

void WebSocketRequestManager::Stop() {
    auto& impl = *impl_;
    impl.stopRequested.store(true);
    bool expected = true;
    if (!impl.running.compare_exchange_strong(expected, false)) {
        return;
    }
    // Nobody answers a stopped manager: release its requesters now rather than at destruction.
    impl.FailAll(kStoppedError);
    { std::lock_guard lock(impl.cleanerMutex); }
    impl.cleanerWake.notify_all();

    impl.client.Close();
    impl.client.Stop();

    std::lock_guard lifecycle(impl.lifecycleMutex);
    for (std::thread* thread : {&impl.readerThread, &impl.cleanerThread}) {
        if (!thread->joinable()) {
            continue;
        }
        if (thread->get_id() == std::this_thread::get_id()) {
            // Released from its own callback: the thread holds the state and ends by itself.
            thread->detach();
        } else {
            thread->join();
        }
    }
    impl.FailAll(kStoppedError);
}

bool WebSocketRequestManager::IsConnected() const {
    return impl_->running.load() && impl_->connected.load();
}

void WebSocketRequestManager::SetUnhandledMessage(UnhandledMessageCallback callback) {
    auto stored = callback ? std::make_shared<const UnhandledMessageCallback>(std::move(callback)) : nullptr;
    const std::lock_guard delivery(impl_->deliveryMutex);
    {
        std::lock_guard lock(impl_->unhandledMessageMutex);
        impl_->unhandledMessage = stored;
    }
    if (!stored || impl_->callbackEverInstalled) {
        return;
    }
    impl_->callbackEverInstalled = true;
    auto held = std::exchange(impl_->heldMessages, {});
    for (const auto& value : held) {
        impl_->Invoke(*stored, value);
    }
}

void WebSocketRequestManager::SetConnectionLost(ConnectionLostCallback callback) {
    ConnectionLostCallback callNow;
    {
        std::lock_guard lock(impl_->connectionLostMutex);
        impl_->connectionLostCallback = callback;
        if (!impl_->connectionLost.load() || !callback) {
            return;
        }
        // The reader ended before this listener came: it hears of it now, and only from here.
        impl_->connectionLostReported = true;
        callNow = std::move(callback);
    }
    try {
        callNow();
    } catch (const std::exception& e) {
        spdlog::error("Connection lost callback error: {}", e.what());
    }
}

std::future<json> WebSocketRequestManager::SendRequestWithResult(json request, std::string_view target,
                                                                 int timeoutSeconds) {
    auto& impl = *impl_;
    if (!impl.running.load()) {
        return FailedFuture(kNotRunningError);
    }
    if (impl.connectionLost.load()) {
        return FailedFuture(kConnectionLostError);
    }
    const std::string payload = request.dump();

    // Completions are matched by order, so the sequence number is taken at the moment the record
    // takes its place in the client's write order: with several sending threads, numbering first
    // and writing afterwards could put two records on the wire in the opposite order.
    struct Registration {
        Impl& impl;
        std::shared_ptr<std::promise<json>> promise;
        int timeoutSeconds;
        std::uint64_t sequence = 0;
        const char* refusal = nullptr;
    } registration{impl, std::make_shared<std::promise<json>>(), timeoutSeconds};
    auto future = registration.promise->get_future();

    const auto sent = impl.client.Send(
        payload, target,
        [](void* context) {
            auto& r = *static_cast<Registration*>(context);
            std::lock_guard lock(r.impl.resultRequestsMutex);
            // Checked under the lock: Stop() clears running and then fails the table under this
            // lock, so nothing registered here can be left behind by it.
            if (!r.impl.running.load()) {
                r.refusal = kNotRunningError;
                return false;
            }
            // Likewise the reader fails the tables under this lock after setting the flag.
            if (r.impl.connectionLost.load()) {
                r.refusal = kConnectionLostError;
                return false;
            }
            r.sequence = r.impl.nextSequenceNumber++;
            r.impl.resultRequests.emplace(r.sequence, MakePending(r.promise, r.timeoutSeconds));
            return true;
        },
        &registration);

    if (registration.sequence == 0) {
        // Never registered: refused by a stop, or the write failed before the record's turn.
        if (registration.refusal != nullptr) {
            return FailedFuture(registration.refusal);
        }
        return FailedFuture(impl.connectionLost.load() ? kConnectionLostError : kSendFailedError);
    }
    if (!sent) {
        std::lock_guard lock(impl.resultRequestsMutex);
        const auto found = impl.resultRequests.find(registration.sequence);
        if (found != impl.resultRequests.end() && !found->second.timedOut) {
            FailPromise(*found->second.promise,
                        impl.connectionLost.load() ? kConnectionLostError : kSendFailedError);
            impl.resultRequests.erase(found);
        }
    }
    return future;
}

std::future<json> WebSocketRequestManager::SendRequest(json request, int key, std::string_view target,
                                                       int timeoutSeconds) {
    auto& impl = *impl_;
    if (!impl.running.load()) {
        return FailedFuture(kNotRunningError);
    }
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    {
        std::lock_guard lock(impl.keyedRequestsMutex);
        if (!impl.running.load()) {
            return FailedFuture(kNotRunningError);
        }
        if (impl.connectionLost.load()) {
            return FailedFuture(kConnectionLostError);
        }
        if (impl.keyedRequests.count(key) != 0) {
            return FailedFuture(kKeyInUseError);
        }
        impl.keyedRequests.emplace(key, MakePending(promise, timeoutSeconds));
    }
    std::string payload;
    try {
        payload = request.dump();
    } catch (...) {
        std::lock_guard lock(impl.keyedRequestsMutex);
        const auto found = impl.keyedRequests.find(key);
        if (found != impl.keyedRequests.end() && found->second.promise == promise) {
            impl.keyedRequests.erase(found);
        }
        throw;
    }
    if (!impl.client.Send(payload, target)) {
        std::lock_guard lock(impl.keyedRequestsMutex);
        const auto found = impl.keyedRequests.find(key);
        if (found != impl.keyedRequests.end() && found->second.promise == promise) {
            FailPromise(*promise, impl.connectionLost.load() ? kConnectionLostError : kSendFailedError);
            impl.keyedRequests.erase(found);
        }
    }
    return future;
}

void WebSocketRequestManager::Impl::FailAll(const char* text) {
    {
        std::lock_guard lock(keyedRequestsMutex);
        for (auto& [key, pending] : keyedRequests) {
            FailPromise(*pending.promise, text);
        }
        keyedRequests.clear();
    }
    std::lock_guard lock(resultRequestsMutex);
    for (auto& [sequence, pending] : resultRequests) {
        if (!pending.timedOut) {
            FailPromise(*pending.promise, text);
        }
    }
    resultRequests.clear();
}

void WebSocketRequestManager::Impl::ReaderLoop() {
    try {
        while (running.load()) {
            auto received = client.Receive();
            if (!received) {
                if (running.load()) {
                    spdlog::error("Reader: Receive failed: {}", received.error().message());
                }
                break;
            }
            for (json& value : received.value()) {
                Handle(value);
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("Reader thread exception: {}", e.what());
    }
    connected.store(false);
    if (!running.load()) {
        return;  // stopped: Stop() deals with the requests
    }
    {
        std::lock_guard lock(connectionLostMutex);
        connectionLost.store(true);
    }
    // No answer can come any more: waiting requests fail now rather than at their time-out.
    FailAll(kConnectionLostError);
    ReportConnectionLost();
}

void WebSocketRequestManager::Impl::ReportConnectionLost() {
    ConnectionLostCallback callback;
    {
        std::lock_guard lock(connectionLostMutex);
        if (connectionLostReported || !connectionLostCallback) {
            return;
        }
        connectionLostReported = true;
        callback = connectionLostCallback;
    }
    try {
        callback();
    } catch (const std::exception& e) {
        spdlog::error("Connection lost callback error: {}", e.what());
    }
}

void WebSocketRequestManager::Impl::Handle(json& value) {
    if (value.is_null()) {
        return;
    }
    if (value.is_array()) {
        if (!value.empty()) {
            Deliver(value);
        }
        return;
    }
    if (!value.is_object()) {
        Deliver(value);
        return;
    }
    if (value.empty()) {
        return;
    }
    if (IsRecordType(value, 6)) {
        (void)client.KeepAlive();
        return;
    }
    if (IsRecordType(value, 7)) {
        spdlog::error("Error message received from websocket");
        return;
    }
    if (IsRecordType(value, 3)) {
        HandleCompletion(value);
        return;
    }
    if (const auto key = TypeCodeKey(value)) {
        HandleKeyed(*key, value);
        return;
    }
    Deliver(value);
}

// Every invocation carries the id "0", so completions are matched by order: the agent answers a
// hub's invocations in the order it received them, and the first completion belongs to the oldest
// invocation not yet answered. A request that timed out is still unanswered as far as the agent is
// concerned, so it keeps its place (as a timed-out entry) until its late completion arrives, which
// is then discarded instead of answering the next request. The place is kept for
// kLateCompletionGraceFactor times the request's time-out; after that the completion is taken to
// be lost and the entry is dropped by the cleaner.
void WebSocketRequestManager::Impl::HandleCompletion(json& value) {
    std::unique_lock lock(resultRequestsMutex);
    const auto oldest = resultRequests.begin();
    if (oldest == resultRequests.end()) {
        lock.unlock();
        Deliver(value);
        return;
    }
    if (oldest->second.timedOut) {
        const auto sequence = oldest->first;
        resultRequests.erase(oldest);
        lock.unlock();
        spdlog::warn("Discarding late completion of timed-out request {}", sequence);
        return;
    }
    try {
        oldest->second.promise->set_value(std::move(value));
        spdlog::debug("Completion message received and correlated");
    } catch (const std::future_error& e) {
        spdlog::error("Promise already satisfied: {}", e.what());
    }
    resultRequests.erase(oldest);
}

void WebSocketRequestManager::Impl::HandleKeyed(int key, json& value) {
    std::unique_lock lock(keyedRequestsMutex);
    const auto found = keyedRequests.find(key);
    if (found == keyedRequests.end()) {
        lock.unlock();
        Deliver(value);
        return;
    }
    try {
        found->second.promise->set_value(std::move(value));
    } catch (const std::future_error& e) {
        spdlog::error("Promise already satisfied for id {}: {}", key, e.what());
    }
    keyedRequests.erase(found);
}

void WebSocketRequestManager::Impl::Deliver(const json& value) {
    const std::lock_guard delivery(deliveryMutex);
    std::shared_ptr<const UnhandledMessageCallback> callback;
    {
        std::lock_guard lock(unhandledMessageMutex);
        callback = unhandledMessage;
    }
    if (!callback) {
        if (!callbackEverInstalled) {
            if (heldMessages.size() < kMaxHeldMessages) {
                heldMessages.push_back(value);
            } else if (!heldOverflowLogged) {
                // A hub nobody listens to on purpose would otherwise warn on every push.
                heldOverflowLogged = true;
                spdlog::warn("Agent messages dropped: no handler yet and {} already held", kMaxHeldMessages);
            }
        }
        return;
    }
    Invoke(*callback, value);
}

void WebSocketRequestManager::Impl::Invoke(const UnhandledMessageCallback& callback, const json& value) {
    try {
        callback(value);
    } catch (const std::exception& e) {
        spdlog::error("Unhandled message callback error: {}", e.what());
    }
}

void WebSocketRequestManager::Impl::CleanerLoop() {
    while (running.load()) {
        {
            std::unique_lock lock(cleanerMutex);
            if (cleanerWake.wait_for(lock, kCleanerPeriod, [this] { return !running.load(); })) {
                return;
            }
        }
        const auto now = Clock::now();
        std::lock_guard keyedLock(keyedRequestsMutex);
        for (auto it = keyedRequests.begin(); it != keyedRequests.end();) {
            if (it->second.deadline > now) {
                ++it;
                continue;
            }
            try {
                it->second.promise->set_exception(std::make_exception_ptr(std::runtime_error(kTimeoutError)));
            } catch (const std::future_error& e) {
                spdlog::debug("Promise already satisfied (cleaner) for id {}: {}", it->first, e.what());
            }
            it = keyedRequests.erase(it);
        }
        std::lock_guard resultLock(resultRequestsMutex);
        for (auto it = resultRequests.begin(); it != resultRequests.end();) {
            PendingRequest& pending = it->second;
            if (pending.timedOut) {
                if (pending.graceEnd <= now) {
                    spdlog::debug("Dropping the place of timed-out request {}: no late completion came",
                                  it->first);
                    it = resultRequests.erase(it);
                } else {
                    ++it;
                }
                continue;
            }
            if (pending.deadline > now) {
                ++it;
                continue;
            }
            try {
                pending.promise->set_exception(std::make_exception_ptr(std::runtime_error(kTimeoutError)));
            } catch (const std::future_error& e) {
                spdlog::debug("Promise already satisfied (cleaner) for id {}: {}", it->first, e.what());
            }
            pending.timedOut = true;
            pending.graceEnd = now + kLateCompletionGraceFactor * (pending.deadline - pending.sentAt);
            ++it;
        }
    }
}

}  // namespace tavero::orv::communication
