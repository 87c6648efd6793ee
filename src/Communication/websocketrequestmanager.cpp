#include "Communication/websocketrequestmanager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Communication/hubrecord.h"
#include "Communication/linklog.h"
#include "Communication/peermisbehaviour.h"
#include "Communication/websocketclient.h"

namespace tavero::orv::communication {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr auto kRetryPause = std::chrono::milliseconds(500);

// How long a timed-out request keeps its place in the completion order, as a multiple of its own
// time-out (see the completion path of the reader).
constexpr int kLateCompletionGraceFactor = 3;

// An agent greets with one or two messages; this only bounds what a manager nobody listens to keeps.
constexpr std::size_t kMaxHeldMessages = 64;

// Who hears how a request ended: the promise of the future form, or the callback of the other.
struct Waiter {
    std::shared_ptr<std::promise<json>> promise;
    WebSocketRequestManager::CompletionCallback callback;
};

struct PendingRequest {
    Waiter waiter;
    Clock::time_point sentAt;
    Clock::time_point deadline;
    // Set once the request has failed with a time-out: the entry then only waits for the late
    // completion that belongs to it, until this point in time.
    bool timedOut = false;
    Clock::time_point graceEnd{};
    // While this request waited, the timed-out request just before it took a completion as its
    // late one (its sequence number). Should this request time out too, that completion was its
    // own answer and the earlier one's was lost (see HandleCompletion).
    std::uint64_t answerTakenBy = 0;
};

PendingRequest MakePending(Waiter waiter, int timeoutSeconds) {
    PendingRequest pending;
    pending.waiter = std::move(waiter);
    pending.sentAt = Clock::now();
    pending.deadline = pending.sentAt + std::chrono::seconds(timeoutSeconds);
    return pending;
}

std::exception_ptr Failure(RequestFailure reason) {
    return std::make_exception_ptr(RequestError(reason, WebSocketRequestManager::FailureText(reason)));
}

std::future<json> FailedFuture(RequestFailure reason) {
    std::promise<json> promise;
    promise.set_exception(Failure(reason));
    return promise.get_future();
}

void FailPromise(std::promise<json>& promise, RequestFailure reason) {
    try {
        promise.set_exception(Failure(reason));
    } catch (const std::future_error&) {
        // Already answered or failed: nothing left to tell the requester.
    }
}

// A callback runs once: the waiter is moved out of its table first, and called without the
// table's lock, so that a callback may send the next request.
void CallBack(const WebSocketRequestManager::CompletionCallback& callback, RequestOutcome outcome) {
    try {
        callback(std::move(outcome));
    } catch (const std::exception& e) {
        spdlog::error("Request callback error: {}", e.what());
    }
}

void FailWaiter(Waiter& waiter, RequestFailure reason) {
    if (auto promise = std::exchange(waiter.promise, nullptr)) {
        // Released at once, as the tables always did: the requester may already hold the future.
        FailPromise(*promise, reason);
    }
    if (waiter.callback) {
        CallBack(std::exchange(waiter.callback, nullptr),
                 RequestOutcome{json(), reason, WebSocketRequestManager::FailureText(reason)});
    }
}

// The future form yields every completion as it came, an error completion too; the callback
// form fails on one.
void AnswerWaiter(Waiter& waiter, json value) {
    if (auto promise = std::exchange(waiter.promise, nullptr)) {
        try {
            promise->set_value(std::move(value));
        } catch (const std::future_error& e) {
            spdlog::error("Promise already satisfied: {}", e.what());
        }
        return;
    }
    if (!waiter.callback) {
        return;
    }
    auto callback = std::exchange(waiter.callback, nullptr);
    if (value.is_object() && value.contains("error")) {
        CallBack(callback, RequestOutcome{json(), RequestFailure::AgentError,
                                          WebSocketRequestManager::AgentErrorText(value)});
        return;
    }
    CallBack(callback, RequestOutcome{std::move(value), std::nullopt, {}});
}

// A future is failed here, under the table's lock, as it always was; a callback is taken out to
// be called once the lock is released. A timed-out entry keeps its promise until it is dropped.
void TakeOverdue(Waiter& waiter, std::vector<Waiter>& overdue) {
    if (waiter.promise) {
        FailPromise(*waiter.promise, RequestFailure::Timeout);
    }
    if (waiter.callback) {
        overdue.push_back(Waiter{nullptr, std::exchange(waiter.callback, nullptr)});
    }
}

void FailWaiters(std::vector<Waiter>& waiters, RequestFailure reason) {
    for (auto& waiter : waiters) {
        FailWaiter(waiter, reason);
    }
}

std::mutex gDefaultOptionsMutex;
WebSocketRequestManager::Options gDefaultOptions;

}  // namespace

const char* WebSocketRequestManager::FailureText(RequestFailure reason) {
    switch (reason) {
        case RequestFailure::NotRunning:
            return kNotRunningError;
        case RequestFailure::KeyInUse:
            return kKeyInUseError;
        case RequestFailure::SendFailed:
            return kSendFailedError;
        case RequestFailure::Timeout:
            return kTimeoutError;
        case RequestFailure::ShuttingDown:
            return kShuttingDownError;
        case RequestFailure::Stopped:
            return kStoppedError;
        case RequestFailure::ConnectionLost:
            return kConnectionLostError;
        case RequestFailure::TooLarge:
            return kTooLargeError;
        case RequestFailure::AgentError:
            return kAgentError;
    }
    return kSendFailedError;
}

std::string WebSocketRequestManager::AgentErrorText(const json& completion) {
    const auto found = completion.is_object() ? completion.find("error") : completion.end();
    if (found == completion.end()) {
        return kAgentError;
    }
    std::string text = found->is_string() ? found->get<std::string>()
                                          : found->dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kMaxAgentErrorBytes) {
        std::size_t cut = kMaxAgentErrorBytes;
        // Never in the middle of a UTF-8 sequence: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        text.resize(cut);
    }
    if (text.empty()) {
        return kAgentError;
    }
    return text;
}

WebSocketRequestManager::Options WebSocketRequestManager::DefaultOptions() {
    std::lock_guard lock(gDefaultOptionsMutex);
    return gDefaultOptions;
}

void WebSocketRequestManager::SetDefaultOptions(const Options& options) {
    std::lock_guard lock(gDefaultOptionsMutex);
    gDefaultOptions = options;
}

// Shared by the manager and its threads: the reader holds it too, so that a manager released by
// its own unhandled-message callback (on the reader thread) cannot pull the state from under it.
struct WebSocketRequestManager::Impl {
    explicit Impl(Options linkOptions) : options(linkOptions) {}

    const Options options;
    WebSocketClient client;
    // Records that came in the same message as the handshake answer; the reader handles them first.
    std::vector<json> afterHandshake;
    // The connection counted as up without an answer to the handshake: the reader judges the
    // first record as that answer. Set before the reader starts; reader only afterwards.
    bool handshakeAnswerPending = false;
    std::string where;  // host and hub path, for log lines
    // The attempt that made this connection was quiet (see QuietAttemptScope): so are the
    // connection's routine failure lines.
    std::atomic<bool> quiet{false};
    mutable std::mutex startFailureMutex;
    std::string startFailure;
    void NoteStartFailure(std::string text) {
        std::lock_guard lock(startFailureMutex);
        startFailure = std::move(text);
    }
    std::atomic<std::uint64_t> answeredRequests{0};
    // Nanoseconds of the steady clock; 0 before anything arrived.
    std::atomic<Clock::rep> lastArrival{0};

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

    // The cleaner sleeps until the earliest deadline in the tables (for good when there is none);
    // a request with an earlier deadline wakes it. Guarded by cleanerMutex.
    std::mutex cleanerMutex;
    std::condition_variable cleanerWake;
    Clock::time_point cleanerWakeAt = Clock::time_point::max();
    bool cleanerPoked = false;

    bool AwaitHandshakeAnswer(const std::string& where);
    // Whether `answer` (the first record of the connection) lets the connection stay; logs why not.
    bool AcceptHandshakeAnswer(const json& answer, const std::string& where);
    void SendWithResult(json request, std::string_view target, int timeoutSeconds, Waiter waiter);
    void ReaderLoop();
    void CleanerLoop();
    // Sweeps the tables once; returns the earliest deadline left in them.
    Clock::time_point FailOverdue(Clock::time_point now);
    Clock::time_point CollectOverdue(Clock::time_point now, std::vector<Waiter>& overdue);
    // Called by a new request with its deadline, under its table's lock.
    void ScheduleCleaner(Clock::time_point deadline);
    void NoteArrival();
    void Handle(json& value);
    void HandleCompletion(json& value);
    void HandleKeyed(int key, json& value);
    void Deliver(const json& value);
    void Invoke(const UnhandledMessageCallback& callback, const json& value);
    void FailAll(RequestFailure reason);
    void ReportConnectionLost();
};

bool WebSocketRequestManager::IsConnectionLost(const std::exception& error) {
    const auto* failure = dynamic_cast<const RequestError*>(&error);
    return failure != nullptr && failure->reason() == RequestFailure::ConnectionLost;
}

WebSocketRequestManager::WebSocketRequestManager() : WebSocketRequestManager(DefaultOptions()) {}

WebSocketRequestManager::WebSocketRequestManager(Options options) : impl_(std::make_shared<Impl>(options)) {}

WebSocketRequestManager::~WebSocketRequestManager() {
    Stop();
    std::vector<Waiter> left;
    {
        std::lock_guard lock(impl_->keyedRequestsMutex);
        for (auto& [key, pending] : impl_->keyedRequests) {
            left.push_back(std::move(pending.waiter));
        }
        impl_->keyedRequests.clear();
    }
    {
        // Dropping the promises gives their futures the broken-promise error; a callback is told.
        std::lock_guard lock(impl_->resultRequestsMutex);
        for (auto& [sequence, pending] : impl_->resultRequests) {
            if (pending.waiter.callback && !pending.timedOut) {
                left.push_back(Waiter{nullptr, std::move(pending.waiter.callback)});
            }
        }
        impl_->resultRequests.clear();
    }
    FailWaiters(left, RequestFailure::ShuttingDown);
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
    impl.quiet.store(AttemptIsQuiet());
    impl.NoteStartFailure({});
    impl.client.SetWriteTimeout(impl.options.writeTimeout);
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
            spdlog::log(AttemptLevel(spdlog::level::warn),
                        "WebSocketRequestManager: Connect to {}:{} failed ({}). Retrying...", host, port,
                        error.message());
            std::this_thread::sleep_for(kRetryPause);
            if (Clock::now() < deadline && impl.running.load()) {
                continue;
            }
        }
        spdlog::log(AttemptLevel(spdlog::level::err),
                    "WebSocketRequestManager: Failed to connect to {}:{} after retries - {}", host, port,
                    error.message());
        impl.NoteStartFailure("connect: " + error.message());
        impl.running.store(false);
        return false;
    }

    const std::string hostText = host + ":" + std::to_string(port);
    const std::string target = HubUrlPath(hub);
    if (const auto error = impl.client.Handshake(hostText, target)) {
        spdlog::log(AttemptLevel(spdlog::level::err),
                    "WebSocketRequestManager: Error handshaking to {}{} - {}", hostText, target,
                    error.message());
        impl.NoteStartFailure("upgrade: " + error.message());
        impl.client.Close();
        impl.running.store(false);
        return false;
    }
    // Written is not answered: an agent that is shutting down accepts the upgrade and closes, or
    // refuses the protocol.
    impl.where = hostText + target;
    if (!impl.AwaitHandshakeAnswer(impl.where)) {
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

bool WebSocketRequestManager::Impl::AwaitHandshakeAnswer(const std::string& where) {
    const auto deadline = Clock::now() + options.handshakeTimeout;
    if (options.handshakeSilence.count() > 0) {
        const auto waited = client.WaitForAgent(std::min(deadline, Clock::now() + options.handshakeSilence));
        if (waited == boost::asio::error::timed_out) {
            // The agent may leave the handshake unanswered; it speaks when it has something to say.
            spdlog::log(AttemptLevel(spdlog::level::info),
                        "WebSocketRequestManager: No handshake answer from {} within {} ms; the connection "
                        "counts as up",
                        where, options.handshakeSilence.count());
            handshakeAnswerPending = true;
            NoteArrival();
            return true;
        }
        if (waited) {
            NoteStartFailure("handshake: " + waited.message());
            return false;
        }
    }
    try {
        for (;;) {
            auto received = client.Receive(deadline);
            if (!received) {
                spdlog::log(AttemptLevel(spdlog::level::err),
                            "WebSocketRequestManager: No handshake answer from {} - {}", where,
                            received.error().message());
                NoteStartFailure("handshake: " + received.error().message());
                return false;
            }
            auto& records = received.value();
            if (records.empty()) {
                continue;  // the answer is split over messages
            }
            if (!AcceptHandshakeAnswer(records.front(), where)) {
                return false;
            }
            NoteArrival();
            // A first record that is a hub message (the agent skipped the answer) is handled as one.
            const bool hubMessage = records.front().contains("type");
            // The agent greets right behind its answer, often in the same message.
            afterHandshake.assign(std::make_move_iterator(records.begin() + (hubMessage ? 0 : 1)),
                                  std::make_move_iterator(records.end()));
            return true;
        }
    } catch (const std::exception& e) {
        spdlog::log(AttemptLevel(spdlog::level::err),
                    "WebSocketRequestManager: Unreadable handshake answer from {} - {}", where,
                    OutsideText(e.what()));
        NoteStartFailure("handshake: unreadable answer");
        return false;
    }
}

// As the official clients read it: any JSON object is a welcome unless it carries "error".
bool WebSocketRequestManager::Impl::AcceptHandshakeAnswer(const json& answer, const std::string& where) {
    if (!answer.is_object()) {
        spdlog::log(AttemptLevel(spdlog::level::err),
                    "WebSocketRequestManager: Unexpected handshake answer from {}", where);
        NoteStartFailure("handshake: unexpected answer");
        return false;
    }
    const auto error = answer.find("error");
    if (error == answer.end()) {
        return true;
    }
    // Depth-bounded by the parser, so that serialising it is too; cut before it is logged.
    const std::string text = error->is_string() ? error->get<std::string>()
                                                : error->dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string cut = OutsideText(text);
    spdlog::log(AttemptLevel(spdlog::level::err),
                "WebSocketRequestManager: The agent refused the handshake on {} - {}", where, cut);
    NoteStartFailure("handshake refused: " + cut);
    return false;
}

void WebSocketRequestManager::Stop() {
    auto& impl = *impl_;
    impl.stopRequested.store(true);
    bool expected = true;
    if (!impl.running.compare_exchange_strong(expected, false)) {
        return;
    }
    // Nobody answers a stopped manager: release its requesters now rather than at destruction.
    impl.FailAll(RequestFailure::Stopped);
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
    impl.FailAll(RequestFailure::Stopped);
}

bool WebSocketRequestManager::IsConnected() const {
    return impl_->running.load() && impl_->connected.load();
}

std::size_t WebSocketRequestManager::UnwrittenFrames() const {
    return impl_->client.UnwrittenFrames();
}

std::uint64_t WebSocketRequestManager::AnsweredRequests() const {
    return impl_->answeredRequests.load();
}

std::string WebSocketRequestManager::StartFailure() const {
    std::lock_guard lock(impl_->startFailureMutex);
    return impl_->startFailure;
}

std::optional<WebSocketRequestManager::Clock::time_point> WebSocketRequestManager::LastArrival() const {
    const auto ticks = impl_->lastArrival.load();
    if (ticks == 0) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(ticks));
}

void WebSocketRequestManager::Impl::NoteArrival() {
    lastArrival.store(Clock::now().time_since_epoch().count());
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
    try {
        for (const auto& value : held) {
            impl_->Invoke(*stored, value);
        }
    } catch (const PeerMisbehaviour& e) {
        // The connection is already dropped (see Invoke): the reader ends it as lost.
        spdlog::warn("The connection to {} is ended: {}", impl_->where, e.what());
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
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    impl_->SendWithResult(std::move(request), target, timeoutSeconds, Waiter{std::move(promise), nullptr});
    return future;
}

void WebSocketRequestManager::SendRequestWithResult(json request, std::string_view target, int timeoutSeconds,
                                                    CompletionCallback done) {
    impl_->SendWithResult(std::move(request), target, timeoutSeconds, Waiter{nullptr, std::move(done)});
}

void WebSocketRequestManager::Impl::SendWithResult(json request, std::string_view target, int timeoutSeconds,
                                                   Waiter waiter) {
    if (!running.load()) {
        FailWaiter(waiter, RequestFailure::NotRunning);
        return;
    }
    if (connectionLost.load()) {
        FailWaiter(waiter, RequestFailure::ConnectionLost);
        return;
    }
    const std::string payload = request.dump();
    if (const auto size = WebSocketClient::InvocationSize(payload, target);
        size > WebSocketClient::kMaxSentRecordBytes) {
        spdlog::warn("Request to {} not sent: its record of {} bytes is over the agent's limit of {} bytes",
                     target, size, WebSocketClient::kMaxSentRecordBytes);
        FailWaiter(waiter, RequestFailure::TooLarge);
        return;
    }

    // Completions are matched by order, so the sequence number is taken at the moment the record
    // takes its place in the client's write order: with several sending threads, numbering first
    // and writing afterwards could put two records on the wire in the opposite order.
    struct Registration {
        Impl& impl;
        Waiter& waiter;
        int timeoutSeconds;
        std::uint64_t sequence = 0;
        std::optional<RequestFailure> refusal{};
    } registration{*this, waiter, timeoutSeconds};

    const auto sent = client.Send(
        payload, target,
        [](void* context) {
            auto& r = *static_cast<Registration*>(context);
            std::lock_guard lock(r.impl.resultRequestsMutex);
            // Checked under the lock: Stop() clears running and then fails the table under this
            // lock, so nothing registered here can be left behind by it.
            if (!r.impl.running.load()) {
                r.refusal = RequestFailure::NotRunning;
                return false;
            }
            // Likewise the reader fails the tables under this lock after setting the flag.
            if (r.impl.connectionLost.load()) {
                r.refusal = RequestFailure::ConnectionLost;
                return false;
            }
            r.sequence = r.impl.nextSequenceNumber++;
            const auto pending =
                r.impl.resultRequests.emplace(r.sequence, MakePending(std::move(r.waiter), r.timeoutSeconds));
            r.impl.ScheduleCleaner(pending.first->second.deadline);
            return true;
        },
        &registration);

    if (registration.sequence == 0) {
        // Never registered: refused by a stop, or the write failed before the record's turn.
        if (registration.refusal) {
            FailWaiter(waiter, *registration.refusal);
            return;
        }
        FailWaiter(waiter,
                   connectionLost.load() ? RequestFailure::ConnectionLost : RequestFailure::SendFailed);
        return;
    }
    if (!sent) {
        Waiter failed;
        {
            std::lock_guard lock(resultRequestsMutex);
            const auto found = resultRequests.find(registration.sequence);
            if (found != resultRequests.end() && !found->second.timedOut) {
                failed = std::move(found->second.waiter);
                resultRequests.erase(found);
            }
        }
        FailWaiter(failed,
                   connectionLost.load() ? RequestFailure::ConnectionLost : RequestFailure::SendFailed);
    }
}

std::future<json> WebSocketRequestManager::SendRequest(json request, int key, std::string_view target,
                                                       int timeoutSeconds) {
    auto& impl = *impl_;
    if (!impl.running.load()) {
        return FailedFuture(RequestFailure::NotRunning);
    }
    // Serialised first: a request that cannot be written takes no key.
    const std::string payload = request.dump();
    const auto size = WebSocketClient::InvocationSize(payload, target);
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    {
        std::lock_guard lock(impl.keyedRequestsMutex);
        if (!impl.running.load()) {
            return FailedFuture(RequestFailure::NotRunning);
        }
        if (impl.connectionLost.load()) {
            return FailedFuture(RequestFailure::ConnectionLost);
        }
        if (impl.keyedRequests.count(key) != 0) {
            return FailedFuture(RequestFailure::KeyInUse);
        }
        if (size > WebSocketClient::kMaxSentRecordBytes) {
            spdlog::warn(
                "Request to {} not sent: its record of {} bytes is over the agent's limit of {} bytes",
                target, size, WebSocketClient::kMaxSentRecordBytes);
            return FailedFuture(RequestFailure::TooLarge);
        }
        const auto pending =
            impl.keyedRequests.emplace(key, MakePending(Waiter{promise, nullptr}, timeoutSeconds));
        impl.ScheduleCleaner(pending.first->second.deadline);
    }
    if (!impl.client.Send(payload, target)) {
        std::lock_guard lock(impl.keyedRequestsMutex);
        const auto found = impl.keyedRequests.find(key);
        if (found != impl.keyedRequests.end() && found->second.waiter.promise == promise) {
            FailPromise(*promise, impl.connectionLost.load() ? RequestFailure::ConnectionLost
                                                             : RequestFailure::SendFailed);
            impl.keyedRequests.erase(found);
        }
    }
    return future;
}

void WebSocketRequestManager::Impl::FailAll(RequestFailure reason) {
    std::vector<Waiter> failed;
    {
        std::lock_guard lock(keyedRequestsMutex);
        for (auto& [key, pending] : keyedRequests) {
            failed.push_back(std::move(pending.waiter));
        }
        keyedRequests.clear();
    }
    {
        std::lock_guard lock(resultRequestsMutex);
        for (auto& [sequence, pending] : resultRequests) {
            if (!pending.timedOut) {
                failed.push_back(std::move(pending.waiter));
            }
        }
        resultRequests.clear();
    }
    FailWaiters(failed, reason);
}

void WebSocketRequestManager::Impl::ReaderLoop() {
    try {
        for (json& value : std::exchange(afterHandshake, {})) {
            Handle(value);
        }
        // The liveness watch runs inside the read: after the keep-alive interval without a
        // message or a pong it pings the agent, after the server time-out the read ends. A silent
        // agent costs no thread and no wake-up besides these.
        client.SetLiveness(options.keepAliveInterval, options.serverTimeout);
        const auto level = [this](spdlog::level::level_enum usual) {
            return quiet.load() ? spdlog::level::debug : usual;
        };
        while (running.load()) {
            auto received = client.Receive();
            if (!received) {
                if (!running.load()) {
                    break;
                }
                if (received.error() == boost::asio::error::timed_out) {
                    spdlog::log(level(spdlog::level::warn),
                                "Reader: nothing from the agent for {} ms; the connection counts as lost",
                                options.serverTimeout.count());
                    // Nobody would answer a closing handshake.
                    client.Abort();
                } else {
                    spdlog::log(level(spdlog::level::err), "Reader: Receive failed: {}",
                                received.error().message());
                }
                break;
            }
            NoteArrival();
            for (json& value : received.value()) {
                if (handshakeAnswerPending) {
                    handshakeAnswerPending = false;
                    if (!value.contains("type")) {
                        // The late answer to the handshake.
                        if (!AcceptHandshakeAnswer(value, where)) {
                            client.Abort();
                            throw std::runtime_error("handshake refused after the connection counted as up");
                        }
                        continue;
                    }
                }
                Handle(value);
            }
        }
    } catch (const PeerMisbehaviour& e) {
        spdlog::log(quiet.load() ? spdlog::level::debug : spdlog::level::warn,
                    "Reader: the connection to {} is ended: {}", where, e.what());
    } catch (const std::exception& e) {
        spdlog::log(quiet.load() ? spdlog::level::debug : spdlog::level::err, "Reader thread exception: {}",
                    OutsideText(e.what()));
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
    FailAll(RequestFailure::ConnectionLost);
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
//
// A completion the agent never sent is told apart from a late one only afterwards: the timed-out
// entry takes the next request's answer, and that request times out in turn. It then keeps no
// place (its answer has come), so one lost completion costs its own request and the next one,
// never a chain.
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
        const auto next = resultRequests.erase(oldest);
        if (next != resultRequests.end() && !next->second.timedOut) {
            next->second.answerTakenBy = sequence;
        }
        lock.unlock();
        spdlog::warn("Discarding late completion of timed-out request {}", sequence);
        return;
    }
    Waiter waiter = std::move(oldest->second.waiter);
    resultRequests.erase(oldest);
    answeredRequests.fetch_add(1);
    lock.unlock();
    spdlog::debug("Completion message received and correlated");
    AnswerWaiter(waiter, std::move(value));
}

void WebSocketRequestManager::Impl::HandleKeyed(int key, json& value) {
    std::unique_lock lock(keyedRequestsMutex);
    const auto found = keyedRequests.find(key);
    if (found == keyedRequests.end()) {
        lock.unlock();
        Deliver(value);
        return;
    }
    Waiter waiter = std::move(found->second.waiter);
    keyedRequests.erase(found);
    answeredRequests.fetch_add(1);
    lock.unlock();
    AnswerWaiter(waiter, std::move(value));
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
    } catch (const PeerMisbehaviour&) {
        // Nothing more of this connection is read: the rest of its message is not delivered.
        client.Abort();
        throw;
    } catch (const std::exception& e) {
        spdlog::error("Unhandled message callback error: {}", e.what());
    }
}

void WebSocketRequestManager::Impl::ScheduleCleaner(Clock::time_point deadline) {
    {
        std::lock_guard lock(cleanerMutex);
        if (deadline >= cleanerWakeAt) {
            return;  // the cleaner wakes in time anyway
        }
        cleanerWakeAt = deadline;
        cleanerPoked = true;
    }
    cleanerWake.notify_all();
}

// Sleeps until the earliest deadline rather than polling, so an idle manager costs no wake-up;
// a time-out fires as soon as the clock passes its deadline.
void WebSocketRequestManager::Impl::CleanerLoop() {
    std::unique_lock lock(cleanerMutex);
    while (running.load()) {
        // Any request registered from here on wakes the cleaner, which sweeps again.
        cleanerWakeAt = Clock::time_point::max();
        cleanerPoked = false;
        lock.unlock();
        const auto next = FailOverdue(Clock::now());
        lock.lock();
        if (cleanerPoked) {
            continue;
        }
        cleanerWakeAt = next;
        const auto woken = [this] { return !running.load() || cleanerPoked; };
        if (next == Clock::time_point::max()) {
            cleanerWake.wait(lock, woken);
        } else {
            cleanerWake.wait_until(lock, next, woken);
        }
    }
}

Clock::time_point WebSocketRequestManager::Impl::FailOverdue(Clock::time_point now) {
    std::vector<Waiter> overdue;
    const auto next = CollectOverdue(now, overdue);
    FailWaiters(overdue, RequestFailure::Timeout);
    return next;
}

Clock::time_point WebSocketRequestManager::Impl::CollectOverdue(Clock::time_point now,
                                                                std::vector<Waiter>& overdue) {
    auto next = Clock::time_point::max();
    std::lock_guard keyedLock(keyedRequestsMutex);
    for (auto it = keyedRequests.begin(); it != keyedRequests.end();) {
        if (it->second.deadline > now) {
            next = std::min(next, it->second.deadline);
            ++it;
            continue;
        }
        TakeOverdue(it->second.waiter, overdue);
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
                next = std::min(next, pending.graceEnd);
                ++it;
            }
            continue;
        }
        if (pending.deadline > now) {
            next = std::min(next, pending.deadline);
            ++it;
            continue;
        }
        TakeOverdue(pending.waiter, overdue);
        if (pending.answerTakenBy != 0) {
            // Its answer came and was taken as the late completion of the request before it:
            // that one's completion was lost. Keeping a place for this one would take the next
            // request's answer in turn.
            spdlog::warn(
                "The completion of request {} never came: the completion taken as its late one answered "
                "request {}, which failed",
                pending.answerTakenBy, it->first);
            it = resultRequests.erase(it);
            continue;
        }
        pending.timedOut = true;
        pending.graceEnd = now + kLateCompletionGraceFactor * (pending.deadline - pending.sentAt);
        next = std::min(next, pending.graceEnd);
        ++it;
    }
    return next;
}

}  // namespace tavero::orv::communication
