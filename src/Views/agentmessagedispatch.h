#pragma once

#include <spdlog/spdlog.h>

#include <QString>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "Communication/genericresponse.h"
#include "Services/statestore.h"

// How the two main windows route the agent's pushed messages of the "user" hub: a table from
// type code to handler, filled with the messages both windows answer alike, plus each window's own.

using AgentMessageHandler = std::function<void(const tavero::orv::communication::GenericResponse&)>;
using AgentMessageTable = std::unordered_map<int, AgentMessageHandler>;

namespace agentmessage {

// Type codes of the "user" hub.
inline constexpr int kStateCode = 1100;
inline constexpr int kVersionCode = 1700;
inline constexpr int kConfirmationCode = 1900;
inline constexpr int kShowMessageCode = 1901;
inline constexpr int kUpdateConfirmationCode = 1902;
inline constexpr int kStartRfbDaemonCode = 1903;

inline QString Text(const tavero::orv::communication::GenericResponse& response) {
    return QString::fromStdString(response.response);
}

// Called on the reader thread: the handlers only emit the window's signals.
template <class Window>
void AddCommonHandlers(AgentMessageTable& table, Window* window) {
    using tavero::orv::communication::GenericResponse;
    table[kStateCode] = [window](const GenericResponse& response) {
        int stateType = 0;
        try {
            stateType = std::stoi(response.response);
        } catch (const std::exception& error) {
            spdlog::warn("Invalid state response '{}': {}", response.response, error.what());
            return;
        }
        Q_EMIT window->StateChanged(tavero::orv::services::StateStore().GetState(stateType));
    };
    table[kVersionCode] = [window](const GenericResponse& response) {
        Q_EMIT window->VersionChanged(Text(response));
    };
    table[kConfirmationCode] = [window](const GenericResponse& response) {
        Q_EMIT window->ConfirmationRequested(Text(response));
    };
    table[kShowMessageCode] = [window](const GenericResponse& response) {
        Q_EMIT window->ShowMessageRequested(Text(response));
    };
    table[kUpdateConfirmationCode] = [window](const GenericResponse&) {
        Q_EMIT window->UpdateConfirmationRequested();
    };
    table[kStartRfbDaemonCode] = [window](const GenericResponse&) {
        Q_EMIT window->StartRfbDaemonRequested();
    };
}

// Reads the message as a generic response, logs it (secrets masked) and hands it to its handler.
inline void Dispatch(const AgentMessageTable& table, const nlohmann::json& message) {
    const auto response = tavero::orv::communication::GenericResponse::FromMessage(message);
    spdlog::info("Generic response. TypeCode: {}, Response: {}", response.typeCode,
                 response.loggableResponse());
    const auto handler = table.find(response.typeCode);
    if (handler == table.end()) {
        spdlog::warn("Unhandled TypeCode: {}", response.typeCode);
        return;
    }
    handler->second(response);
}

}  // namespace agentmessage
