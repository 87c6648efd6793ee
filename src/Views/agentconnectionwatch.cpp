#include "Views/agentconnectionwatch.h"

#include <QEventLoop>
#include <QTimer>

#include "Communication/requesterror.h"

namespace communication = tavero::orv::communication;

namespace {

// How often the wait looks at the answer: short against a person's reaction, long against the
// cost of a look.
constexpr std::chrono::milliseconds kAnswerPollInterval(10);

bool IsReady(const std::future<nlohmann::json>& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

QString AgentFailureKey(const std::exception& error, const QString& otherwise) {
    const auto* failure = dynamic_cast<const communication::RequestError*>(&error);
    return failure != nullptr && failure->reason() == communication::RequestFailure::ConnectionLost
               ? QString::fromLatin1(kAgentConnectionLostKey)
               : otherwise;
}

AwaitOutcome AwaitAnswer(const std::future<nlohmann::json>& answer,
                         std::chrono::steady_clock::time_point deadline) {
    if (IsReady(answer)) {
        return AwaitOutcome::Answered;
    }
    QEventLoop loop;
    bool endedHere = false;
    QTimer poll;
    poll.setInterval(kAnswerPollInterval);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (IsReady(answer) || std::chrono::steady_clock::now() >= deadline) {
            endedHere = true;
            loop.quit();
        }
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (IsReady(answer)) {
        return AwaitOutcome::Answered;
    }
    return endedHere ? AwaitOutcome::TimedOut : AwaitOutcome::Abandoned;
}
