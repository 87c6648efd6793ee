#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

class ConfirmationHub;

namespace tavero::orv::services {
class AgentReply;
}

// The answers a confirmation window has given and not yet delivered. An answer is written to the
// hub at once when it is connected; otherwise it waits for the hub to connect, for at most the
// request time-out, after which the user is told that it could not be delivered. Answers leave in
// the order they were given, and each is written at most once: an answer whose connection drops
// after it was written is not sent again (the agent may already have acted on it). Nothing here
// waits for the agent.
class ConfirmationAnswerQueue : public QObject {
    Q_OBJECT

public:
    // How the window's answers are logged and what the user is shown when the hub does not come.
    struct Texts {
        std::string resultLog;    // debug, followed by the agent's answer
        std::string errorLog;     // error, followed by the failure or the agent's refusal
        std::string notSentLog;   // error, when the hub did not come in time
        QString noConnectionKey;  // message key shown then
    };

    // `hub` is not owned; the queue stops listening to it when either goes.
    ConfirmationAnswerQueue(ConfirmationHub* hub, Texts texts, QObject* parent);

    // `question` is the agent connection that asked (0: none that can end).
    void Answer(nlohmann::json answer, std::uint64_t question);
    // Drops the answers not written yet whose question came on a connection for which `ended`
    // holds; returns how many. Written answers are left to their outcome.
    int Withdraw(const std::function<bool(std::uint64_t question)>& ended);
    // Nothing waits for the hub or for the agent's outcome, and no failure is being reported.
    bool IsSettled() const;

Q_SIGNALS:
    // Every answer given so far has been delivered, has failed, or was withdrawn.
    void Settled();

private:
    struct Waiting {
        nlohmann::json answer;
        std::uint64_t question = 0;
    };

    void DeliverWaiting();
    void WaitForHub();
    void OnOutcome(Waiting written, const tavero::orv::services::AgentReply& reply);
    void OnDeadline();
    void TellIfSettled();

    ConfirmationHub* hub_;
    Texts texts_;
    std::deque<Waiting> waiting_;
    // Written, and their outcome has not come yet.
    int writing_ = 0;
    QTimer deadline_;
    // Asks the hub to connect again while answers wait: an attempt can fail well before the
    // deadline (a refused handshake).
    QTimer retry_;
    bool reporting_ = false;
};
