#pragma once

#include <array>
#include <optional>
#include <set>

#include "Communication/hubtype.h"

namespace tavero::orv::communication {

// The one list of the numbers the program, the agent simulator and the tests exchange with the
// agent. A request (method "ProcessRequest") and an agent message may share a number: a read is a
// request whose value comes back as the agent message of the same code.
namespace typecode {
inline constexpr int kChatMessage = 100;             // agent message, chat hub
inline constexpr int kSendChatMessage = 200;         // request, chat hub
inline constexpr int kSearchSpecialists = 300;       // request, chat hub
inline constexpr int kSpecialistList = 400;          // agent message, chat hub
inline constexpr int kChatConnectionState = 500;     // agent message, chat hub
inline constexpr int kState = 1100;                  // agent message
inline constexpr int kOneTimePassword = 1200;        // read, and its agent message
inline constexpr int kFixedPassword = 1201;          // write
inline constexpr int kOneTimePasswordSwitch = 1202;  // write, and its agent message
inline constexpr int kConfirmationSwitch = 1203;     // write
inline constexpr int kHostUrl = 1204;                // write
inline constexpr int kReadHostUrl = 1205;
inline constexpr int kReadFixedPasswordConfigured = 1206;
inline constexpr int kReadConfirmationRequired = 1207;
inline constexpr int kReadOneTimePasswordEnabled = 1209;
inline constexpr int kReadGroupCode = 1300;
inline constexpr int kGroupCode = 1301;          // write
inline constexpr int kConfigurationCode = 1400;  // write
inline constexpr int kFullQuit = 1500;
inline constexpr int kVersion = 1700;              // read, and its agent message
inline constexpr int kSessionConfirmation = 1900;  // agent message
inline constexpr int kNotification = 1901;         // agent message
inline constexpr int kUpdateConfirmation = 1902;   // agent message
inline constexpr int kStartRfbDaemon = 1903;       // agent message
}  // namespace typecode

// What the sender of a request does with the completion that answers it.
enum class AnswerKind {
    NotAwaited,   // a read: the value arrives as an agent message of the same code
    Awaited,      // waited for; arriving in time is success, its content is not examined
    Result,       // waited for and read as a Result (success flag and message key)
    FailureOnly,  // waited for only to see a failure; the outcome arrives as an agent message
};

struct RequestKind {
    HubType hub;
    AnswerKind answer;
};

// The hub and answer kind of a request type code; none for a code that is no request.
constexpr std::optional<RequestKind> FindRequest(int typeCode) {
    using namespace typecode;
    switch (typeCode) {
        case kSendChatMessage:
            return RequestKind{HubType::Chat, AnswerKind::Result};
        case kSearchSpecialists:
            return RequestKind{HubType::Chat, AnswerKind::FailureOnly};
        case kOneTimePassword:
        case kReadHostUrl:
        case kReadFixedPasswordConfigured:
        case kReadConfirmationRequired:
        case kReadOneTimePasswordEnabled:
        case kReadGroupCode:
        case kVersion:
            return RequestKind{HubType::User, AnswerKind::NotAwaited};
        case kFixedPassword:
        case kHostUrl:
        case kGroupCode:
        case kConfigurationCode:
        case kFullQuit:
            return RequestKind{HubType::User, AnswerKind::Result};
        case kOneTimePasswordSwitch:
        case kConfirmationSwitch:
            return RequestKind{HubType::User, AnswerKind::Awaited};
        default:
            return std::nullopt;
    }
}

// Which program routes a pushed code to its windows: the full workstation program routes every
// code below; the remote-control variant only those marked for it and logs the rest as unhandled.
enum class Routing {
    Full,
    RemoteControl,
};

struct PushedRoute {
    int typeCode;
    HubType hub;
    bool remoteControl;  // routed by the remote-control variant too
};

inline constexpr std::array kPushedRoutes{
    PushedRoute{typecode::kChatMessage, HubType::Chat, false},
    PushedRoute{typecode::kSpecialistList, HubType::Chat, false},
    PushedRoute{typecode::kChatConnectionState, HubType::Chat, false},
    PushedRoute{typecode::kState, HubType::User, true},
    PushedRoute{typecode::kVersion, HubType::User, true},
    PushedRoute{typecode::kSessionConfirmation, HubType::User, true},
    PushedRoute{typecode::kNotification, HubType::User, true},
    PushedRoute{typecode::kUpdateConfirmation, HubType::User, true},
    PushedRoute{typecode::kStartRfbDaemon, HubType::User, true},
    PushedRoute{typecode::kOneTimePassword, HubType::User, false},
    PushedRoute{typecode::kOneTimePasswordSwitch, HubType::User, false},
    PushedRoute{typecode::kReadHostUrl, HubType::User, false},
    PushedRoute{typecode::kReadFixedPasswordConfigured, HubType::User, false},
    PushedRoute{typecode::kReadConfirmationRequired, HubType::User, false},
    PushedRoute{typecode::kReadOneTimePasswordEnabled, HubType::User, false},
    PushedRoute{typecode::kReadGroupCode, HubType::User, false},
};

// The pushed codes a hub routes in a program; none for a hub nothing is pushed on.
inline std::set<int> RoutedTypeCodes(HubType hub, Routing routing = Routing::Full) {
    std::set<int> codes;
    for (const auto& route : kPushedRoutes) {
        if (route.hub == hub && (routing == Routing::Full || route.remoteControl)) {
            codes.insert(route.typeCode);
        }
    }
    return codes;
}

}  // namespace tavero::orv::communication
