/*
 * Runs a hub server on one I/O thread and lets other threads steer it. Start binds the port and
 * launches the thread; the steering methods wrap their work in Impl::Call, which posts it to that
 * thread and waits, so an answer or an exception comes back as if the call were local. Connection
 * counts take a separate path: the server reports changes through a callback into a mutex-guarded
 * map that ConnectionCount and WaitForConnections read directly. Stop shuts the server down on the
 * I/O thread and joins it, and a simulator stopped that way cannot be started again.
 */
#include "agentsimulator.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "hubprotocol.h"
#include "hubserver.h"
#include "hubsession.h"

namespace tavero::orv::agentsim {

namespace net = boost::asio;
using json = nlohmann::json;

// Packs three bytes into 24 bits and writes them as four 6-bit characters: "Man" becomes "TWFu".
// Empty input gives an empty string.
std::string Base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or above would otherwise become
        // negative and set the higher bits of n.
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
                kAlphabet[n & 63]};
    }
    // One or two bytes are left over at most. The missing low bits count as zero and '=' fills the
    // group: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (const auto rest = bytes.size() - i; rest == 1) {
        const auto n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (rest == 2) {
        const auto n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

std::string EncodeSessionRequest(const SessionRequest& request) {
    const json body{{"Identifier", request.identifier},
                    {"UserMail", request.userMail},
                    {"UserName", request.userName},
                    {"UserPhone", request.userPhone}};
    // The replace handler puts U+FFFD where a field holds invalid UTF-8; the default handler would
    // throw instead.
    return Base64Encode(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

struct AgentSimulator::Impl {
    explicit Impl(SimulatorOptions o) : options(o) {}

    // Runs `action` on the I/O thread (or right here when nothing serves yet) and returns its
    // result once it has run.
    template <typename Action>
    auto Call(Action action) -> decltype(action()) {
        // Held until the task is posted, so Stop cannot queue its io.stop() between the check and
        // the post. A task queued behind that stop would never run and done.get() would wait
        // forever.
        std::unique_lock lock(lifecycle);
        // Without a running thread the action runs here with lifecycle still locked, which keeps
        // Start from beginning to serve halfway through it. On the I/O thread itself, posting and
        // waiting would block the very thread that has to run the task.
        if (!thread.joinable() || io.get_executor().running_in_this_thread()) {
            return action();
        }
        // The packaged task also carries an exception thrown by the action back to the caller,
        // through done.get().
        std::packaged_task<decltype(action())()> task(std::move(action));
        auto done = task.get_future();
        net::post(io, [&task] { task(); });
        // Released before waiting, so that other threads can post their own calls or stop the
        // simulator meanwhile. done.get() keeps this frame alive until the result is set, so the
        // handler and the callers' lambdas can work with references.
        lock.unlock();
        return done.get();
    }

    // Called by the server with a signed change. A hub seen for the first time starts at 0, and
    // the sum is formed as a signed number: 2 with a delta of -1 gives 1.
    void OnConnectionChange(Hub hub, int delta) {
        {
            std::lock_guard lock(countsMutex);
            counts[hub] = static_cast<std::size_t>(static_cast<long long>(counts[hub]) + delta);
        }
        // Notified after the mutex is released, so that a woken waiter does not run straight into
        // a held lock.
        countsChanged.notify_all();
    }

    SimulatorOptions options;
    // The concurrency hint 1 matches the single thread that calls run().
    net::io_context io{1};
    RecordLog log;
    // Declared after io and log, so it is destroyed before them.
    std::unique_ptr<HubServer> server;
    // Doubles as the running flag: joinable() is true from a successful Start until Stop moves the
    // thread out. Read and change it only under lifecycle.
    std::thread thread;
    std::mutex lifecycle;
    // Atomic so that Port can read it without taking lifecycle.
    std::atomic<std::uint16_t> port{0};

    mutable std::mutex countsMutex;
    mutable std::condition_variable countsChanged;
    std::map<Hub, std::size_t> counts;
};

// The server exists from construction on, so data and faults can be set before Start. The callback
// keeps a plain pointer to Impl, whose address stays fixed because the simulator is neither copied
// nor moved.
AgentSimulator::AgentSimulator(SimulatorOptions options) : impl_(std::make_unique<Impl>(options)) {
    impl_->server = std::make_unique<HubServer>(
        impl_->io, options, impl_->log,
        [impl = impl_.get()](Hub hub, int delta) { impl->OnConnectionChange(hub, delta); });
}

// Destroying a std::thread that is still joinable would terminate the process.
AgentSimulator::~AgentSimulator() {
    Stop();
}

bool AgentSimulator::Start(std::string* error) {
    std::lock_guard lock(impl_->lifecycle);
    // After a stop the io_context remains stopped, so this also turns down a restart. A failed
    // Listen leaves both conditions false, and Start may be called again.
    if (impl_->thread.joinable() || impl_->io.stopped()) {
        if (error) {
            *error = "the simulator has already been started";
        }
        return false;
    }
    try {
        // Listen runs on the caller's thread before the I/O thread exists, so a bind error can be
        // reported from here directly.
        impl_->port = impl_->server->Listen(impl_->options.port);
    } catch (const boost::system::system_error& e) {
        if (error) {
            *error = e.what();
        }
        return false;
    }
    spdlog::info("agentsim: listening on 127.0.0.1:{}", impl_->port.load());
    impl_->thread = std::thread([impl = impl_.get()] {
        // Without the work guard, run() would return as soon as no handler was pending; with it,
        // the thread lives until io.stop().
        auto work = net::make_work_guard(impl->io);
        impl->io.run();
    });
    return true;
}

void AgentSimulator::Stop() {
    std::unique_lock lock(impl_->lifecycle);
    if (!impl_->thread.joinable()) {
        return;
    }
    // Shutdown must run before io.stop(), because run() then returns and leaves handlers that are
    // still queued unexecuted.
    net::post(impl_->io, [impl = impl_.get()] {
        impl->server->Shutdown();
        impl->io.stop();
    });
    // Moving the thread out under the lock makes a second Stop return at once. The join happens
    // after unlocking, since a handler on the I/O thread that needs lifecycle would otherwise
    // deadlock with it.
    auto thread = std::move(impl_->thread);
    lock.unlock();
    thread.join();
    std::lock_guard countsLock(impl_->countsMutex);
    // Sessions may not get to report their end once the I/O loop has stopped, so the counts are
    // reset here.
    impl_->counts.clear();
}

bool AgentSimulator::IsRunning() const {
    std::lock_guard lock(impl_->lifecycle);
    return impl_->thread.joinable();
}

// Nothing resets the port, so it keeps its last value after Stop.
std::uint16_t AgentSimulator::Port() const {
    return impl_->port;
}

RecordLog& AgentSimulator::Records() {
    return impl_->log;
}

std::size_t AgentSimulator::ConnectionCount(Hub hub) const {
    std::lock_guard lock(impl_->countsMutex);
    const auto it = impl_->counts.find(hub);
    return it == impl_->counts.end() ? 0 : it->second;
}

bool AgentSimulator::WaitForConnections(Hub hub, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->countsMutex);
    // The condition is checked before waiting and asks for at least `count`: with two connections,
    // waiting for one returns true immediately. On timeout the result is the condition's value at
    // that moment.
    return impl_->countsChanged.wait_for(lock, timeout, [&] { return impl_->counts[hub] >= count; });
}

void AgentSimulator::Push(Hub hub, int typeCode, std::string response) {
    impl_->Call([&] { impl_->server->Broadcast(hub, {typeCode, std::move(response)}); });
}

void AgentSimulator::SetState(int state) {
    // Storing and broadcasting in one action keeps other calls from slipping between them. The
    // state travels as decimal text, so 3 is sent as "3".
    impl_->Call([&] {
        impl_->server->Agent().Values().state = state;
        impl_->server->Broadcast(Hub::User, {typecode::kState, std::to_string(state)});
    });
}

void AgentSimulator::SetVersion(std::string version) {
    impl_->Call([&] {
        impl_->server->Agent().Values().version = version;
        impl_->server->Broadcast(Hub::User, {typecode::kVersion, version});
    });
}

void AgentSimulator::RequestSessionConfirmation(const SessionRequest& request) {
    Push(Hub::User, typecode::kSessionConfirmation, EncodeSessionRequest(request));
}

void AgentSimulator::Notify(std::string messageKey) {
    Push(Hub::User, typecode::kNotification, std::move(messageKey));
}

void AgentSimulator::OfferUpdate() {
    Push(Hub::User, typecode::kUpdateConfirmation, "{}");
}

void AgentSimulator::StartRfbDaemon() {
    Push(Hub::User, typecode::kStartRfbDaemon, "{}");
}

void AgentSimulator::SendChatMessage(const Specialist& from, std::string message) {
    // The tenant id is sent as a string, and the specialist's online flag is not sent.
    const json body{{"Message", std::move(message)},
                    {"Tenant", std::to_string(from.tenantId)},
                    {"UserId", from.userName},
                    {"UserName", from.name}};
    Push(Hub::Chat, typecode::kChatMessage, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void AgentSimulator::SetChatOnline(bool online) {
    impl_->Call([&] {
        impl_->server->Agent().Values().chatOnline = online;
        impl_->server->Broadcast(Hub::Chat, {typecode::kChatConnectionState, online ? "true" : "false"});
    });
}

WorkstationValues AgentSimulator::Values() const {
    // The lambda returns by value, so the copy is made on the I/O thread and the caller never
    // holds a reference into live data. Specialists and ConfirmationAnswers rely on the same
    // thing.
    return impl_->Call([&] { return impl_->server->Agent().Values(); });
}

void AgentSimulator::UpdateValues(const std::function<void(WorkstationValues&)>& change) {
    // The callback runs on the I/O thread, or under lifecycle when nothing is serving, so it must
    // not call back into the simulator. An exception it throws reaches the caller.
    impl_->Call([&] { change(impl_->server->Agent().Values()); });
}

void AgentSimulator::PutSpecialist(Specialist specialist) {
    impl_->Call([&] { impl_->server->Agent().Directory().Put(std::move(specialist)); });
}

std::vector<Specialist> AgentSimulator::Specialists() const {
    return impl_->Call([&] { return impl_->server->Agent().Directory().All(); });
}

void AgentSimulator::AddConfigurationCode(std::string code, ConfigurationProfile profile) {
    impl_->Call([&] { impl_->server->Agent().SetConfigurationCode(code, std::move(profile)); });
}

std::vector<json> AgentSimulator::ConfirmationAnswers() const {
    return impl_->Call([&] { return impl_->server->Agent().ConfirmationAnswers(); });
}

void AgentSimulator::DropConnections(std::optional<Hub> hub) {
    impl_->Call([&] { impl_->server->ForEachSession(hub, [](HubSession& s) { s.Drop(); }); });
}

void AgentSimulator::SetAnswering(Hub hub, bool answering) {
    impl_->Call([&] {
        // The flag changes before the sessions resume, so a session that looks at it while
        // resuming finds the new value.
        impl_->server->Faults(hub).answering = answering;
        if (answering) {
            impl_->server->ForEachSession(hub, [](HubSession& s) { s.ResumeDispatch(); });
        }
    });
}

void AgentSimulator::SetReading(Hub hub, bool reading) {
    impl_->Call([&] {
        // Acts on the sessions present now and stores nothing per hub, which is why later
        // connections are unaffected.
        impl_->server->ForEachSession(hub, [reading](HubSession& s) {
            if (reading) {
                s.ResumeReading();
            } else {
                s.StopReading();
            }
        });
    });
}

void AgentSimulator::SetAnswerDelay(Hub hub, std::chrono::milliseconds delay) {
    impl_->Call([&] { impl_->server->Faults(hub).answerDelay = delay; });
}

void AgentSimulator::SendRawMessage(Hub hub, std::string bytes) {
    impl_->Call([&] { impl_->server->ForEachSession(hub, [&](HubSession& s) { s.SendRawMessage(bytes); }); });
}

void AgentSimulator::SendMalformedRecord(Hub hub) {
    // The JSON breaks off after a comma inside an object, so parsing must fail, while the
    // separator still marks the record as complete.
    std::string bytes = R"({"type":1,"target":"ReceiveMessage","arguments":[{"typeCode":1901,)";
    bytes.push_back(hubprotocol::kRecordSeparator);
    SendRawMessage(hub, std::move(bytes));
}

void AgentSimulator::SendCloseRecord(Hub hub, std::optional<std::string> error, bool allowReconnect,
                                     bool keepOpen) {
    impl_->Call([&] {
        impl_->server->ForEachSession(
            hub, [&](HubSession& s) { s.SendCloseRecord(error, allowReconnect, keepOpen); });
    });
}

void AgentSimulator::SendOversizedMessage(Hub hub, std::size_t bytes) {
    // Built by hand: dumping a 16 MiB string through the JSON library costs seconds in
    // instrumented builds. The padding is plain ASCII, so the record stays valid JSON.
    const std::string head =
        fmt::format(R"({{"type":1,"target":"{}","arguments":[{{"typeCode":{},"response":")",
                    hubprotocol::kPushTarget, typecode::kNotification);
    const std::string tail = std::string(R"("}]})") + hubprotocol::kRecordSeparator;
    // Padding makes up the difference to the requested size and stops at zero instead of wrapping
    // around. If head and tail took 80 bytes, a request for 100 would add 20 and a request for 50
    // would still send 80.
    const std::size_t padding = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
    std::string message;
    message.reserve(head.size() + padding + tail.size());
    message += head;
    message.append(padding, 'x');
    message += tail;
    SendRawMessage(hub, std::move(message));
}

void AgentSimulator::RefuseHandshakes(Hub hub, std::optional<std::string> error) {
    impl_->Call([&] { impl_->server->Faults(hub).refusal = std::move(error); });
}

void AgentSimulator::CloseOnAccept(Hub hub, bool close) {
    impl_->Call([&] { impl_->server->Faults(hub).closeOnAccept = close; });
}

void AgentSimulator::LoseCompletions(Hub hub, int count) {
    impl_->Call([&] { impl_->server->Faults(hub).completionsToLose = count; });
}

void AgentSimulator::FailAnswers(Hub hub, int count, std::string text) {
    // Count and text change in one action, so no invocation can meet the new count with the old
    // text.
    impl_->Call([&] {
        auto& faults = impl_->server->Faults(hub);
        faults.answersToFail = count;
        faults.failureText = std::move(text);
    });
}

void AgentSimulator::SetRecordShape(bool coalesce, bool split) {
    impl_->Call([&] { impl_->server->SetRecordShape(coalesce, split); });
}

}  // namespace tavero::orv::agentsim
