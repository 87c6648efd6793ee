#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>

class ConfirmationHub;

// The answers a confirmation window has given and not yet delivered. An answer goes to the hub at
// once when it is connected; otherwise it waits for the hub to connect, for at most the request
// time-out, after which the user is told that it could not be delivered. Answers leave in the order
// they were given.
class ConfirmationAnswerQueue : public QObject {
    Q_OBJECT

public:
    // How the window's answers are logged and what the user is shown when the hub does not come.
    struct Texts {
        std::string resultLog;    // debug, followed by the agent's answer
        std::string errorLog;     // error, followed by the failure
        std::string notSentLog;   // error, when the hub did not come in time
        QString noConnectionKey;  // message key shown then
    };

    // `hub` is not owned; the queue stops listening to it when either goes.
    ConfirmationAnswerQueue(ConfirmationHub* hub, Texts texts, QObject* parent);

    void Answer(nlohmann::json answer);
    // Nothing waits for the hub and no failure is being reported to the user.
    bool IsSettled() const;

Q_SIGNALS:
    // Every answer given so far has been delivered or has failed (after the user was told).
    void Settled();

private:
    void DeliverWaiting();
    void WaitForHub();
    void OnDeadline();

    ConfirmationHub* hub_;
    Texts texts_;
    std::deque<nlohmann::json> waiting_;
    QTimer deadline_;
    // Asks the hub to connect again while answers wait: an attempt can fail well before the
    // deadline (a refused handshake).
    QTimer retry_;
    bool reporting_ = false;
};
