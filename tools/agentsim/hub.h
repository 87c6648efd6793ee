#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavero::orv::agentsim {

// The agent's hubs. The simulator keeps its own list (instead of reusing the client's) so that a
// wrong path in the client cannot be mirrored by the stand-in it is tested against.
enum class Hub { User, Authorization, Chat, Updates };

inline constexpr Hub kAllHubs[] = {Hub::User, Hub::Authorization, Hub::Chat, Hub::Updates};

// "/userHub", "/authorizationHub", "/chatHub", "/updatesHub".
std::string_view HubPath(Hub hub);

// "user", "authorization", "chat", "updates".
std::string_view HubName(Hub hub);

// The hub served at a request target; the query string, if any, is ignored.
std::optional<Hub> HubFromPath(std::string_view target);

// The hub called by its short name ("user", "chat", ...), as typed on the control console.
std::optional<Hub> HubFromName(std::string_view name);

}  // namespace tavero::orv::agentsim
