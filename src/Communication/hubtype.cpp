/*
 * Maps a hub type to its word and builds the URL path from it: Chat gives "/chatHub".
 */
#include "Communication/hubtype.h"

namespace tavero::orv::communication {

std::string HubPathWord(HubType hub) {
    switch (hub) {
        case HubType::User:
            return "user";
        case HubType::Authorization:
            return "authorization";
        case HubType::Chat:
            return "chat";
        case HubType::Updates:
            return "updates";
    }
    // Reached only by a value outside the cases above; HubUrlPath then returns "/UnknownHub".
    return "Unknown";
}

std::string HubUrlPath(HubType hub) {
    std::string path(1, '/');
    path.append(HubPathWord(hub)).append("Hub");
    return path;
}

}  // namespace tavero::orv::communication
