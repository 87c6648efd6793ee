#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "Communication/hubtype.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"

class ConfirmationHub;
class QWidget;

namespace tavero::orv::services {
class AgentSession;
}

// The session and update confirmations of one main window. One window per kind, created when
// first needed and reused; never both at once: the session window is application-modal, so an
// update question over it could be neither answered nor moved away. A session request takes the
// screen at once (a specialist is waiting); an update question waits until the session question
// is answered and its answer has reached the agent, so the agent receives the answers in the order
// the user gave them.
//
// A question belongs to the agent connection that brought it: when that connection ends before the
// answer was written (the agent restarted, and its request is gone with it), the question leaves
// the screen, an answer still waiting for its hub is dropped, the user is told that the request
// expired, and nothing is sent on a later connection.
class ConfirmationCoordinator : public QObject {
    Q_OBJECT

public:
    // Makes the hub a window answers on; the coordinator owns what it returns.
    using HubFactory =
        std::function<ConfirmationHub*(tavero::orv::communication::HubType hub, QObject* owner)>;

    // The windows are children of `windowParent`; with `useApplicationTitle` they carry the
    // application's name in a title bar. `questions` is the session that brings the questions (not
    // owned; none: questions never expire). Without `makeHub`, each hub is connected in the
    // background to the agent at `port`.
    ConfirmationCoordinator(int port, QWidget* windowParent, bool useApplicationTitle,
                            tavero::orv::services::AgentSession* questions = nullptr,
                            HubFactory makeHub = {});
    ~ConfirmationCoordinator() override;

    // Agent message 1900 with its response text.
    void RequestSession(const QString& message);
    // Agent message 1902.
    void RequestUpdate();

    ConfirmUserWindow* SessionWindow() const { return session_; }
    ConfirmUpdateWindow* UpdateWindow() const { return update_; }

private:
    ConfirmationHub* Hub(tavero::orv::communication::HubType hub);
    bool SessionBusy() const;
    void ShowNext();
    // The connection that brings the questions now (0: none, or no session).
    std::uint64_t QuestionConnection() const;
    // A question handed over now came on a connection that has ended since.
    bool HasEnded() const;
    // Withdraws every question and unwritten answer of a connection other than the current one.
    void WithdrawEnded();

    int port_;
    QWidget* windowParent_;
    bool useApplicationTitle_;
    HubFactory makeHub_;
    QPointer<tavero::orv::services::AgentSession> questions_;
    ConfirmationHub* authorization_ = nullptr;
    ConfirmationHub* updates_ = nullptr;
    QPointer<ConfirmUserWindow> session_;
    QPointer<ConfirmUpdateWindow> update_;
    // An update question that has not been answered and is not on the screen.
    bool updateWaiting_ = false;
    std::uint64_t updateConnection_ = 0;
};
