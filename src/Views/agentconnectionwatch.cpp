/*
 * Maps the exception of a failed request to a message key.
 */
#include "Views/agentconnectionwatch.h"

#include "Communication/requesterror.h"

namespace communication = tavero::orv::communication;

QString AgentFailureKey(const std::exception& error, const QString& otherwise) {
    // The pointer cast yields null for other exception types, which then get `otherwise`.
    const auto* failure = dynamic_cast<const communication::RequestError*>(&error);
    return failure != nullptr && failure->reason() == communication::RequestFailure::ConnectionLost
               ? QString::fromLatin1(kAgentConnectionLostKey)
               : otherwise;
}
