/*
 * Maps each hub to its request path and its short name, and back again. The two reverse lookups
 * walk kAllHubs and compare with the forward functions, so each text stands in one place; a new
 * hub needs a case in both switches and an entry in kAllHubs to be found.
 */
#include "hub.h"

namespace tavero::orv::agentsim {

std::string_view HubPath(Hub hub) {
    switch (hub) {
        case Hub::User:
            return "/userHub";
        case Hub::Authorization:
            return "/authorizationHub";
        case Hub::Chat:
            return "/chatHub";
        case Hub::Updates:
            return "/updatesHub";
    }
    return "";
}

std::string_view HubName(Hub hub) {
    switch (hub) {
        case Hub::User:
            return "user";
        case Hub::Authorization:
            return "authorization";
        case Hub::Chat:
            return "chat";
        case Hub::Updates:
            return "updates";
    }
    return "";
}

std::optional<Hub> HubFromPath(std::string_view target) {
    // "/chatHub?id=1" is cut to "/chatHub"; the comparison is exact after that, so "/chathub"
    // finds nothing.
    const auto query = target.find('?');
    if (query != std::string_view::npos) {
        target = target.substr(0, query);
    }
    for (const Hub hub : kAllHubs) {
        if (target == HubPath(hub)) {
            return hub;
        }
    }
    return std::nullopt;
}

std::optional<Hub> HubFromName(std::string_view name) {
    for (const Hub hub : kAllHubs) {
        if (name == HubName(hub)) {
            return hub;
        }
    }
    return std::nullopt;
}

}  // namespace tavero::orv::agentsim
