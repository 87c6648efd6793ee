#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavero::orv::testing {

// A scripted stand-in for one hub of the agent: a WebSocket server on 127.0.0.1 (ephemeral port)
// that records what the client sends (text messages and the payloads of ping control frames) and
// sends whatever raw text a test gives it, so records can be split, joined or malformed at will.
// It serves one connection at a time; a new connection replaces the previous one.
class FakeHubServer {
public:
    struct Options {
        // Answer the client's protocol handshake record with "{}" RS on its own.
        bool answerHandshake = true;
        // Answer every invocation record (type 1) with a completion whose "result" is the
        // invocation's first argument.
        bool autoComplete = false;
        // Answer the upgrade with 404 instead of switching protocols.
        bool rejectUpgrade = false;
    };

    FakeHubServer();
    explicit FakeHubServer(Options options);
    ~FakeHubServer();

    FakeHubServer(const FakeHubServer&) = delete;
    FakeHubServer& operator=(const FakeHubServer&) = delete;

    std::uint16_t Port() const;

    // Waits until a client has completed the WebSocket upgrade (counting every connection so far).
    bool WaitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int Connections() const;

    // Of the latest upgrade request.
    std::string UpgradeTarget() const;
    std::string UpgradeField(std::string_view name) const;
    bool UpgradeHasField(std::string_view name) const;

    // Sends `text` as one WebSocket text message to the current client.
    void SendText(std::string text);

    // Sends a WebSocket ping control frame; the client's pongs are counted.
    void SendPing();
    bool WaitForPongs(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The next text message the client sent, in order.
    std::optional<std::string> NextText(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The payload of the next ping control frame the client sent.
    std::optional<std::string> NextPing(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when nothing more arrives within `quiet`.
    bool NoMoreText(std::chrono::milliseconds quiet);

    // Stops reading from the current client: its close frame is then never seen nor answered.
    void StopReading();
    // Closes the TCP connection without a closing handshake.
    void Drop();
    // Waits until the client's close frame was received (and answered) by the server.
    bool WaitForClientClose(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tavero::orv::testing
