#include "Communication/connectionsstore.h"

#include <spdlog/spdlog.h>

#include "Communication/websocketrequestmanager.h"

namespace tavero::orv::communication {

// The managers are released at process exit and may still log while they stop: the logging
// registry must be built before the store so that it is destroyed after it.
ConnectionsStore::ConnectionsStore() {
    (void)spdlog::default_logger_raw();
}

ConnectionsStore& ConnectionsStore::Instance() {
    static ConnectionsStore store;
    return store;
}

bool ConnectionsStore::Start(std::vector<HubType> hubs, const std::string& host, std::uint16_t port,
                             int deadlineSeconds) {
    for (const HubType hub : hubs) {
        auto manager = std::make_shared<WebSocketRequestManager>();
        if (!manager->Start(host, port, hub, deadlineSeconds)) {
            return false;
        }
        // A replaced manager keeps running for the windows that still hold it.
        connections_[hub] = std::move(manager);
    }
    return true;
}

std::shared_ptr<WebSocketRequestManager> ConnectionsStore::GetHubConnection(HubType hub) const {
    const auto found = connections_.find(hub);
    return found == connections_.end() ? nullptr : found->second;
}

void ConnectionsStore::Replace(HubType hub, std::shared_ptr<WebSocketRequestManager> manager) {
    if (manager) {
        connections_[hub] = std::move(manager);
    }
}

}  // namespace tavero::orv::communication
