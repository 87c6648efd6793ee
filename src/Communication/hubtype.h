#pragma once

#include <string>

namespace tavero::orv::communication {

// One SignalR hub of the local agent. The numeric values travel nowhere but are kept stable.
enum class HubType : int {
    User = 0,
    Authorization = 1,
    Chat = 2,
    Updates = 3,
};

// The path word of a hub ("user", "chat", ...); "Unknown" for a value outside the enumeration.
std::string HubPathWord(HubType hub);

// The URL path of a hub: "/" + path word + "Hub", for example "/chatHub".
std::string HubUrlPath(HubType hub);

}  // namespace tavero::orv::communication
