#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "Communication/hubconnectionkeeper.h"
#include "Communication/hubtype.h"
#include "Communication/websocketrequestmanager.h"

// The message key for a request that failed because its hub's connection was lost.
inline constexpr const char* kAgentConnectionLostKey = "ErrorAgentConnectionLost";

// The message key to show for a failed request: the lost-connection key when the hub was down,
// `otherwise` for every other failure.
QString AgentFailureKey(const std::exception& error, const QString& otherwise);

// Keeps a window's hub connected. `manager` is the hub's connected manager, `onMessage` the
// window's pushed-message handler (reader threads; it only emits signals). `onLost` and
// `onRestored` run on `owner`'s thread, queued, and never after `owner` is gone; the returned
// keeper must be destroyed before `owner` (it stops the newest manager, joining its reader).
std::unique_ptr<tavero::orv::communication::HubConnectionKeeper> WatchAgentConnection(
    QObject* owner, tavero::orv::communication::HubType hub, int port,
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager,
    tavero::orv::communication::WebSocketRequestManager::UnhandledMessageCallback onMessage,
    std::function<void()> onLost, std::function<void()> onRestored);
