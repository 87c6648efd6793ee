#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Communication/hubtype.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/websocketrequestmanager.h"

namespace tavero::orv::communication {

// Keeps one hub connected for the session (AgentSession) that owns it. The session hands over a
// connected manager or none (see Watch); when the watched connection ends (the agent restarted
// after an update, the socket broke, the agent fell silent), the keeper opens a new manager in
// the background, after the waits of its policy, until one connects or the keeper is destroyed.
// The new manager gets the same pushed-message callback before it connects, so nothing the agent
// sends first (its greeting) is lost.
//
// The agent may also be absent when the program starts (at login it often comes up late):
// Watch(nullptr) opens the hub in the background from the start, first attempt at once.
//
// Threads: the lost callback runs on the reader thread of the manager that lost its connection,
// the restored callback on the keeper's own worker thread. Both must only hand over to the owner's
// thread (queue), never block on it. All other members are called from the owner's thread.
class HubConnectionKeeper {
public:
    using Manager = WebSocketRequestManager;
    using LostCallback = std::function<void()>;
    using RestoredCallback = std::function<void()>;

    HubConnectionKeeper(HubType hub, std::string host, std::uint16_t port, ReconnectPolicy policy);
    // Ends a wait or an attempt in progress, joins the worker, then stops the newest manager (so
    // that the callbacks it holds can no longer run). Prompt: it waits for no delay of the policy.
    ~HubConnectionKeeper();

    HubConnectionKeeper(const HubConnectionKeeper&) = delete;
    HubConnectionKeeper& operator=(const HubConnectionKeeper&) = delete;

    // Installed on the current manager and on every new one before it connects.
    void SetUnhandledMessage(Manager::UnhandledMessageCallback callback);
    // Set before Watch.
    void SetCallbacks(LostCallback onLost, RestoredCallback onRestored);

    // Takes the connected manager to watch. A connection that has already ended is treated as
    // lost at once.
    //
    // Without a manager (the hub could not be opened, or was never tried): the keeper opens the
    // hub itself in the background, the first attempt at once and the next ones after the waits
    // of the policy. The restored callback tells of the first success; the lost callback is not
    // called for a connection that never existed. Until then Current() is empty and
    // IsReconnecting() is true.
    void Watch(std::shared_ptr<Manager> manager);

    // The newest manager: after the restored callback, the one to use from then on. Empty while
    // the hub has never been connected.
    std::shared_ptr<Manager> Current() const;
    // True from a lost connection (or from Watch(nullptr)) until a new manager is connected.
    bool IsReconnecting() const;

private:
    struct State;
    void Run();

    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace tavero::orv::communication
