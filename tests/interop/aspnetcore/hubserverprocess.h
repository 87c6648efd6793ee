#pragma once

#include <QProcess>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The ASP.NET Core hub server (tests/interop/aspnetcore) as a child process, steered through its
// HTTP control endpoint. The server ends when its standard input ends, so it never outlives the
// test process, even one that was killed.
class HubServerProcess {
public:
    using json = nlohmann::json;

    HubServerProcess() = default;
    ~HubServerProcess();
    HubServerProcess(const HubServerProcess&) = delete;
    HubServerProcess& operator=(const HubServerProcess&) = delete;

    // Starts the server on `port` (0: a free one) and waits until both listeners serve. The
    // reason of a failure goes to `error`.
    bool Start(std::uint16_t port = 0, std::string* error = nullptr);
    void Shut();

    std::uint16_t HubPort() const { return hubPort_; }

    // The control endpoint. An empty value when it did not answer with JSON.
    std::optional<json> Get(const std::string& path) const;
    std::optional<json> Post(const std::string& path, const json& body = json::object()) const;

    // An agent message to every connection of a hub ("user", "chat", ...).
    bool Push(const std::string& hub, int typeCode, const std::string& response) const;
    // Every invocation argument received: [{"hub","connectionId","target","argument"}, ...].
    json Received() const;
    // Connects and disconnects: [{"hub","connectionId","event","error"}, ...].
    json Events() const;
    // {"user": n, "authorization": n, "chat": n, "updates": n}
    json Connections() const;
    // Restarts the hub listener on the same port with these hub options ({} for the defaults):
    // keepAliveMs, clientTimeoutMs, handshakeTimeoutMs, maximumReceiveMessageSize,
    // maximumParallelInvocationsPerClient, protocols.
    bool SetHubOptions(const json& options) const;
    // Forgets what was received and the connection events.
    bool Clear() const;

private:
    std::optional<json> Request(const std::string& method, const std::string& path,
                                const std::string& body) const;

    QProcess process_;
    std::uint16_t hubPort_ = 0;
    std::uint16_t controlPort_ = 0;
};
