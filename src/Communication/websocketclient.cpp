#include "Communication/websocketclient.h"

#include <spdlog/spdlog.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/version.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstring>
#include <exception>
#include <random>

#include "Communication/freememoryreturner.h"
#include "Communication/hubrecord.h"
#include "Communication/linklog.h"
#include "Platform/freememory.h"

namespace tavero::orv::communication {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kUserAgentSuffix = " Tavero.ORV.Workstation.UI";
constexpr std::string_view kInvocationHead = R"({"arguments":[)";
constexpr std::string_view kInvocationMiddle = R"(],"invocationId":"0","target":")";
constexpr std::string_view kInvocationTail = "\",\"type\":1}\x1e";

constexpr std::uint8_t kOpcodeText = 0x1;
constexpr std::uint8_t kOpcodeClose = 0x8;
constexpr std::uint8_t kOpcodePing = 0x9;
constexpr std::size_t kMaxHeaderSize = 14;

// Frames of a client are masked with a key the server cannot predict.
std::uint32_t NextMaskKey() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

std::size_t HeaderSize(std::size_t payloadSize) {
    return 2 + (payloadSize < 126 ? 0 : payloadSize <= 0xFFFF ? 2 : 8) + 4;
}

// Writes a final frame's header with the masking key; returns where the payload starts.
char* WriteHeader(char* out, std::uint8_t opcode, std::size_t payloadSize, std::uint32_t key) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    *bytes++ = static_cast<unsigned char>(0x80 | opcode);
    if (payloadSize < 126) {
        *bytes++ = static_cast<unsigned char>(0x80 | payloadSize);
    } else if (payloadSize <= 0xFFFF) {
        *bytes++ = 0x80 | 126;
        *bytes++ = static_cast<unsigned char>(payloadSize >> 8);
        *bytes++ = static_cast<unsigned char>(payloadSize);
    } else {
        *bytes++ = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8) {
            *bytes++ = static_cast<unsigned char>(static_cast<std::uint64_t>(payloadSize) >> shift);
        }
    }
    std::memcpy(bytes, &key, 4);
    return reinterpret_cast<char*>(bytes + 4);
}

void Mask(char* payload, std::size_t size, std::uint32_t key) {
    unsigned char keyBytes[4];
    std::memcpy(keyBytes, &key, 4);
    std::size_t i = 0;
    if (size >= 8) {
        std::uint64_t wide = 0;
        for (int k = 0; k < 8; ++k) {
            wide |= static_cast<std::uint64_t>(keyBytes[k % 4]) << (8 * k);
        }
        for (; i + 8 <= size; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, payload + i, 8);
            chunk ^= wide;
            std::memcpy(payload + i, &chunk, 8);
        }
    }
    for (; i < size; ++i) {
        payload[i] = static_cast<char>(payload[i] ^ keyBytes[i % 4]);
    }
}

}  // namespace

WebSocketClient::WebSocketClient() : stream_(ioContext_) {
    // The agent's records can be megabytes long, and a thread's heap would keep what they took.
    [[maybe_unused]] static const bool largeBlocksReturned = [] {
        platform::ReturnLargeBlocksWhenFreed(FreeMemoryReturner::kLargeReleaseBytes);
        return true;
    }();
    // A pong answers our ping: the agent is alive, and the next ping may go out.
    stream_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) {
            pingOutstanding_.store(false);
            NoteLife();
        }
    });
}

void WebSocketClient::NoteLife() {
    lastLife_.store(Clock::now().time_since_epoch().count());
}

Clock::time_point WebSocketClient::LastLife() const {
    return Clock::time_point(Clock::duration(lastLife_.load()));
}

void WebSocketClient::SetLiveness(std::chrono::milliseconds pingAfter, std::chrono::milliseconds lostAfter) {
    // The watch belongs to whoever reads, and Close() reads for the reader while it is not in
    // Receive(): a read in progress ends before the watch changes, and none starts meanwhile.
    std::unique_lock lock(readMutex_);
    readChanged_.wait(lock, [this] { return !reading_; });
    auto& transport = stream_.next_layer();
    pingAfter_ = pingAfter;
    if (lostAfter.count() <= 0) {
        transport.SetReadWatch(nullptr, Clock::time_point::max());
        return;
    }
    const auto first = LastLife() + (pingAfter.count() > 0 ? std::min(pingAfter, lostAfter) : lostAfter);
    transport.SetReadWatch(
        [this, pingAfter, lostAfter](Clock::time_point now) -> std::optional<Clock::time_point> {
            // A message still arriving (a large record on a slow machine) is life as well.
            const auto life = std::max(LastLife(), stream_.next_layer().LastReceived());
            if (now - life >= lostAfter) {
                return std::nullopt;
            }
            if (pingAfter.count() <= 0) {
                return life + lostAfter;
            }
            if (now - life < pingAfter) {
                return life + std::min(pingAfter, lostAfter);
            }
            (void)KeepAlive();
            const auto nextPing = Clock::time_point(Clock::duration(pingSentAt_.load())) + pingAfter;
            return std::min(life + lostAfter, std::max(nextPing, now + std::chrono::milliseconds(1)));
        },
        first);
}

error_code WebSocketClient::WaitForAgent(Clock::time_point deadline) {
    return stream_.next_layer().WaitReadable(deadline);
}

void WebSocketClient::SetWriteTimeout(std::chrono::milliseconds timeout) {
    stream_.next_layer().SetWriteTimeout(timeout);
}

std::size_t WebSocketClient::UnwrittenFrames() const {
    return stream_.next_layer().QueuedFrames();
}

WebSocketClient::~WebSocketClient() = default;

std::string WebSocketClient::FormatInvocation(std::string_view arguments, std::string_view target) {
    std::string record;
    record.reserve(kInvocationHead.size() + arguments.size() + kInvocationMiddle.size() + target.size() +
                   kInvocationTail.size());
    record.append(kInvocationHead)
        .append(arguments)
        .append(kInvocationMiddle)
        .append(target)
        .append(kInvocationTail);
    return record;
}

std::size_t WebSocketClient::InvocationSize(std::string_view arguments, std::string_view target) {
    return kInvocationHead.size() + arguments.size() + kInvocationMiddle.size() + target.size() +
           kInvocationTail.size();
}

error_code WebSocketClient::Connect(const std::string& host, std::uint16_t port) {
    spdlog::log(AttemptLevel(spdlog::level::info), "Resolving websocket client");
    tcp::resolver resolver(ioContext_);
    error_code error;
    const auto endpoints = resolver.resolve(host, std::to_string(port), error);
    if (error) {
        spdlog::log(AttemptLevel(spdlog::level::err), "Resolve websocket client error");
        return error;
    }
    error = stream_.next_layer().Connect(endpoints);
    if (error) {
        spdlog::log(AttemptLevel(spdlog::level::err), "Connecting websocket client error");
        return error;
    }
    spdlog::log(AttemptLevel(spdlog::level::info), "Connected websocket client success");
    return {};
}

error_code WebSocketClient::Handshake(const std::string& host, const std::string& target) {
    spdlog::log(AttemptLevel(spdlog::level::info), "On Handshake websocket client {}{}", host, target);

    // The suggested client time-outs (30 s for the opening and closing handshakes, no idle
    // time-out, no automatic pings); the transport's read deadline makes the blocking upgrade
    // honour the 30 s as well.
    const auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    stream_.set_option(timeouts);
    stream_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::user_agent,
                    std::string(BOOST_BEAST_VERSION_STRING) + std::string(kUserAgentSuffix));
    }));
    stream_.text(true);

    error_code error = stopped_.load() ? error_code(net::error::operation_aborted) : error_code{};
    if (!error) {
        stream_.next_layer().SetReadDeadline(Clock::now() + timeouts.handshake_timeout);
        stream_.handshake(host, target, error);
        stream_.next_layer().SetReadDeadline(std::nullopt);
    }
    if (error) {
        spdlog::log(AttemptLevel(spdlog::level::err), "Handshake websocket client error");
        return error;
    }
    open_.store(true);
    NoteLife();

    const std::size_t size = kProtocolHandshake.size();
    char frame[kMaxHeaderSize + 32];
    const std::uint32_t key = NextMaskKey();
    char* payload = WriteHeader(frame, kOpcodeText, size, key);
    std::memcpy(payload, kProtocolHandshake.data(), size);
    Mask(payload, size, key);
    error = stream_.next_layer().WriteFrame(frame, static_cast<std::size_t>(payload - frame) + size);
    if (error) {
        spdlog::log(AttemptLevel(spdlog::level::err), "Handshake written websocket client error");
        return error;
    }
    spdlog::log(AttemptLevel(spdlog::level::info), "Handshake written websocket client success");
    return {};
}

IoResult<std::size_t> WebSocketClient::Send(std::string_view arguments, std::string_view target) {
    return Send(arguments, target, nullptr, nullptr);
}

IoResult<std::size_t> WebSocketClient::Send(std::string_view arguments, std::string_view target,
                                            QueuedHook onQueued, void* context) {
    const std::size_t size = InvocationSize(arguments, target);
    if (size > kMaxSentRecordBytes) {
        // A hub server closes the connection over a record this large.
        return error_code(net::error::message_size);
    }
    spdlog::debug("Sending websocket message target='{}' bytes={}", target, size);

    // The record is formatted straight into its frame and masked in place: one allocation, one
    // system call.
    std::string frame(HeaderSize(size) + size, '\0');
    const std::uint32_t key = NextMaskKey();
    char* const payload = WriteHeader(frame.data(), kOpcodeText, size, key);
    char* out = payload;
    for (const std::string_view piece :
         {kInvocationHead, arguments, kInvocationMiddle, target, kInvocationTail}) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    Mask(payload, size, key);

    if (stopped_.load()) {
        return error_code(net::error::operation_aborted);
    }
    if (!open_.load()) {
        return error_code(net::error::not_connected);
    }
    if (const auto error = stream_.next_layer().WriteFrame(frame.data(), frame.size(), onQueued, context)) {
        return error;
    }
    spdlog::debug("Sent websocket message bytes={}", size);
    return size;
}

IoResult<std::vector<WebSocketClient::json>> WebSocketClient::Receive() {
    return Receive(std::nullopt);
}

IoResult<std::vector<WebSocketClient::json>> WebSocketClient::Receive(
    std::optional<Clock::time_point> deadline) {
    if (stopped_.load()) {
        return error_code(net::error::operation_aborted);
    }
    {
        std::unique_lock lock(readMutex_);
        readChanged_.wait(lock, [this] { return !reading_; });
        reading_ = true;
    }
    ReleaseLargeBufferWhenIdle(deadline);
    error_code error;
    stream_.next_layer().SetReadDeadline(deadline);
    stream_.read(readBuffer_, error);
    stream_.next_layer().SetReadDeadline(std::nullopt);
    if (error) {
        ReleaseReceiveBuffer();  // the connection is over: nothing will reuse it
    }
    {
        std::lock_guard lock(readMutex_);
        reading_ = false;
        if (error) {
            open_.store(false);
            if (error == websocket::error::closed) {
                closeAnswered_ = true;
            }
        }
    }
    readChanged_.notify_all();
    if (error) {
        return stopped_.load() ? error_code(net::error::operation_aborted) : error;
    }

    NoteLife();
    const auto data = readBuffer_.cdata();
    const std::string_view message(static_cast<const char*>(data.data()), data.size());
    struct ConsumeOnExit {
        WebSocketClient& client;
        // What an unfinished record held before the records were taken.
        std::size_t heldBefore;
        int exceptionsBefore = std::uncaught_exceptions();
        ~ConsumeOnExit() {
            // The buffer itself stays for the next message: under a stream of large records, a
            // fresh one for each would have its every page faulted in again. A refused record
            // ends the connection, and then nothing will reuse it.
            client.readBuffer_.consume(client.readBuffer_.size());
            if (std::uncaught_exceptions() > exceptionsBefore) {
                client.ReleaseReceiveBuffer();
            }
            // The allocator keeps what it got back; after a large record it hands it on to the
            // system, soon and on another thread.
            if (heldBefore > client.receiveCarryOver_.capacity() + FreeMemoryReturner::kLargeReleaseBytes) {
                FreeMemoryReturner::Shared().Request();
            }
        }
    } consume{*this, receiveCarryOver_.capacity()};
    return TakeRecords(message);
}

void WebSocketClient::ReleaseLargeBufferWhenIdle(std::optional<Clock::time_point> deadline) {
    const auto held = readBuffer_.capacity();
    if (held <= kMaxSentRecordBytes) {
        return;
    }
    // Between messages the buffer is empty and Beast holds no part of it. Bytes of the agent's next
    // message, or the end of the connection, keep it; the read that follows reports the latter.
    const auto idleUntil = Clock::now() + kLargeBufferIdle;
    if (stream_.next_layer().WaitReadable(deadline ? std::min(*deadline, idleUntil) : idleUntil) !=
        net::error::timed_out) {
        return;
    }
    ReleaseReceiveBuffer();
}

void WebSocketClient::ReleaseReceiveBuffer() {
    const auto held = readBuffer_.capacity();
    readBuffer_.clear();
    readBuffer_.shrink_to_fit();
    if (held > readBuffer_.capacity() + FreeMemoryReturner::kLargeReleaseBytes) {
        FreeMemoryReturner::Shared().Request();
    }
}

std::vector<WebSocketClient::json> WebSocketClient::TakeRecords(std::string_view message) {
    return communication::TakeRecords(receiveCarryOver_, message);
}

error_code WebSocketClient::WriteControlFrame(std::uint8_t opcode, std::string_view payloadText, bool close) {
    if (stopped_.load()) {
        return net::error::operation_aborted;
    }
    char frame[kMaxHeaderSize + 125];
    const std::uint32_t key = NextMaskKey();
    char* payload = WriteHeader(frame, opcode, payloadText.size(), key);
    std::memcpy(payload, payloadText.data(), payloadText.size());
    Mask(payload, payloadText.size(), key);
    const auto size = static_cast<std::size_t>(payload - frame) + payloadText.size();
    return close ? stream_.next_layer().WriteCloseFrame(frame, size)
                 : stream_.next_layer().WriteFrame(frame, size);
}

error_code WebSocketClient::KeepAlive() {
    const auto now = Clock::now();
    const auto sentAt = Clock::time_point(Clock::duration(pingSentAt_.load()));
    const auto interval = pingAfter_.count() > 0 ? pingAfter_ : std::chrono::milliseconds(15000);
    if (pingOutstanding_.load() && now - sentAt < interval) {
        return {};  // the ping still waiting for its pong answers this one as well
    }
    pingOutstanding_.store(true);
    pingSentAt_.store(now.time_since_epoch().count());
    return WriteControlFrame(kOpcodePing, kPingRecord, false);
}

error_code WebSocketClient::Close() {
    if (!open_.load()) {
        return {};
    }
    static constexpr char kNormalClosure[] = {'\x03', '\xe8'};  // 1000, no reason
    if (const auto error = WriteControlFrame(kOpcodeClose, std::string_view(kNormalClosure, 2), true)) {
        open_.store(false);
        stream_.next_layer().Shutdown();
        return error;
    }

    // The agent's answer reaches whoever reads: the reading thread when one is in Receive(),
    // otherwise this thread reads for it.
    const auto deadline = Clock::now() + kCloseWait;
    bool answered = false;
    {
        std::unique_lock lock(readMutex_);
        for (;;) {
            if (closeAnswered_) {
                answered = true;
                break;
            }
            if (!open_.load()) {
                break;
            }
            if (!reading_) {
                reading_ = true;
                lock.unlock();
                answered = ReadUntilClosed(deadline);
                lock.lock();
                reading_ = false;
                readChanged_.notify_all();
                break;
            }
            if (readChanged_.wait_until(lock, deadline) == std::cv_status::timeout) {
                break;
            }
        }
    }
    // Ends the connection in every case, and with it a read the agent never answered.
    open_.store(false);
    stream_.next_layer().Shutdown();
    return answered ? error_code{} : error_code(net::error::timed_out);
}

bool WebSocketClient::ReadUntilClosed(Clock::time_point deadline) {
    auto& transport = stream_.next_layer();
    transport.SetReadDeadline(deadline);
    beast::flat_buffer discarded;
    error_code error;
    while (!error) {
        stream_.read(discarded, error);
        discarded.consume(discarded.size());
    }
    transport.SetReadDeadline(std::nullopt);
    return error == websocket::error::closed;
}

void WebSocketClient::Abort() {
    open_.store(false);
    stream_.next_layer().Shutdown();
}

void WebSocketClient::Stop() {
    stopped_.store(true);
    stream_.next_layer().Interrupt();
    ioContext_.stop();
}

}  // namespace tavero::orv::communication
