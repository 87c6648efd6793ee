#include "Views/agentconnectionwatch.h"

#include <QPointer>
#include <cstdint>
#include <utility>

#include "Communication/reconnectpolicy.h"
#include "applicationconstants.h"
#include "threadhandoff.h"

namespace communication = tavero::orv::communication;

QString AgentFailureKey(const std::exception& error, const QString& otherwise) {
    return communication::WebSocketRequestManager::IsConnectionLost(error)
               ? QString::fromLatin1(kAgentConnectionLostKey)
               : otherwise;
}

namespace {

// Hands `call` to the owner's thread. The owner outlives every caller (the keeper is destroyed
// first), and a call still queued when the owner goes is dropped with it.
std::function<void()> QueuedOn(QObject* owner, std::function<void()> call) {
    if (!call) {
        return nullptr;
    }
    return [owner, call = std::move(call)] { tavero::orv::PostToThreadOf(owner, call); };
}

}  // namespace

std::unique_ptr<communication::HubConnectionKeeper> WatchAgentConnection(
    QObject* owner, communication::HubType hub, int port,
    std::shared_ptr<communication::WebSocketRequestManager> manager,
    communication::WebSocketRequestManager::UnhandledMessageCallback onMessage, std::function<void()> onLost,
    std::function<void()> onRestored) {
    auto keeper = std::make_unique<communication::HubConnectionKeeper>(
        hub, tavero::orv::kAgentHost, static_cast<std::uint16_t>(port),
        communication::CurrentReconnectPolicy());
    keeper->SetUnhandledMessage(std::move(onMessage));
    keeper->SetCallbacks(QueuedOn(owner, std::move(onLost)), QueuedOn(owner, std::move(onRestored)));
    keeper->Watch(std::move(manager));
    return keeper;
}
