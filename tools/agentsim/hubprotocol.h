#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero::orv::agentsim {

// The SignalR JSON hub protocol as a hub server speaks it: record framing, the records the
// server writes and the verdict on a client's handshake.
namespace hubprotocol {

inline constexpr char kRecordSeparator = '\x1e';

// Message types of the protocol.
inline constexpr int kInvocation = 1;
inline constexpr int kStreamItem = 2;
inline constexpr int kCompletion = 3;
inline constexpr int kStreamInvocation = 4;
inline constexpr int kCancelInvocation = 5;
inline constexpr int kPing = 6;
inline constexpr int kClose = 7;

// The highest version of the JSON hub protocol a current server accepts in a handshake.
inline constexpr std::int64_t kJsonProtocolVersion = 2;

// The method the agent's pushed invocations name; the workstation does not look at it.
inline constexpr std::string_view kPushTarget = "ReceiveMessage";

// The text a server sends with a close record when it ends a connection because of an error.
inline constexpr std::string_view kConnectionClosedWithError = "Connection closed with an error.";
// Sent when the client has not completed its handshake in time.
inline constexpr std::string_view kHandshakeCanceled = "Handshake was canceled.";

// Collects the bytes of WebSocket messages and hands out complete records (without their
// separator). A record may span several messages and a message may hold several records.
class RecordReader {
public:
    // Appends one message's bytes and returns the records it completed, in order. Empty pieces
    // (adjacent separators) are skipped.
    std::vector<std::string> Append(std::string_view bytes);

    // As Append, without a copy of each record: `onRecord(std::string_view)` sees every record
    // the bytes complete, in order; a view is valid during its call only.
    template <class OnRecord>
    void Feed(std::string_view bytes, OnRecord&& onRecord) {
        const bool carried = !carry_.empty();
        if (carried) {
            carry_.append(bytes);
            bytes = carry_;
        }
        std::size_t start = 0;
        for (std::size_t end = bytes.find(kRecordSeparator); end != std::string_view::npos;
             end = bytes.find(kRecordSeparator, start)) {
            if (end > start) {
                onRecord(bytes.substr(start, end - start));
            }
            start = end + 1;
        }
        if (carried) {
            carry_.erase(0, start);
        } else {
            carry_.assign(bytes.substr(start));
        }
    }

    // Bytes of the unfinished record waiting for its separator.
    std::size_t PendingBytes() const { return carry_.size(); }

private:
    std::string carry_;
};

// The compact text of a record followed by the separator.
std::string Frame(const nlohmann::json& record);

// {"type":1,"target":target,"arguments":[{"typeCode":n,"response":text}]}: how the agent pushes.
nlohmann::json PushRecord(std::string_view target, int typeCode, std::string_view response);

// A completion carries a result or an error, never both; without either it completes a method
// that returns nothing.
nlohmann::json CompletionWithResult(std::string_view invocationId, nlohmann::json result);
// Frame(CompletionWithResult(invocationId, result)), byte for byte, written without building the
// record first: the answer every request gets.
std::string CompletionWithResultFrame(std::string_view invocationId, const nlohmann::json& result);
nlohmann::json CompletionWithError(std::string_view invocationId, std::string_view error);
nlohmann::json CompletionWithoutResult(std::string_view invocationId);

nlohmann::json PingRecord();
nlohmann::json CloseRecord(std::optional<std::string> error, bool allowReconnect);

// The server's verdict on the client's first record: nothing when it is an acceptable
// handshake request, otherwise the error text for {"error": text}.
std::optional<std::string> CheckHandshake(std::string_view recordText);

}  // namespace hubprotocol
}  // namespace tavero::orv::agentsim
