#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Communication/hubtype.h"

namespace tavero::orv::communication {

class WebSocketRequestManager;

// The process-wide map from hub to its newest request manager. Used from the UI thread only.
class ConnectionsStore {
public:
    static ConnectionsStore& Instance();

    // Starts a new manager for every listed hub, in order; false at the first that fails
    // (later hubs are not tried, earlier ones stay stored).
    bool Start(std::vector<HubType> hubs, const std::string& host, std::uint16_t port, int deadlineSeconds);

    // The hub's manager, or an empty pointer when it was never started successfully.
    std::shared_ptr<WebSocketRequestManager> GetHubConnection(HubType hub) const;

    // Stores `manager` as the hub's newest one (a hub reconnected in the background).
    void Replace(HubType hub, std::shared_ptr<WebSocketRequestManager> manager);

private:
    ConnectionsStore();

    std::map<HubType, std::shared_ptr<WebSocketRequestManager>> connections_;
};

}  // namespace tavero::orv::communication
