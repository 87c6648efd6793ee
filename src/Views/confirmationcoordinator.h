#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "Communication/hubtype.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"

class ConfirmationHub;
class QWidget;

// The session and update confirmations of one main window. One window per kind, created when
// first needed and reused; never both at once: the session window is application-modal, so an
// update question over it could be neither answered nor moved away. A session request takes the
// screen at once (a specialist is waiting); an update question waits until the session question
// is answered and its answer has reached the agent, so the agent receives the answers in the order
// the user gave them.
class ConfirmationCoordinator : public QObject {
    Q_OBJECT

public:
    // Makes the hub a window answers on; the coordinator owns what it returns.
    using HubFactory =
        std::function<ConfirmationHub*(tavero::orv::communication::HubType hub, QObject* owner)>;

    // The windows are children of `windowParent`; with `useApplicationTitle` they carry the
    // application's name in a title bar. Without `makeHub`, each hub is connected in the background
    // to the agent at `port`.
    ConfirmationCoordinator(int port, QWidget* windowParent, bool useApplicationTitle,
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

    int port_;
    QWidget* windowParent_;
    bool useApplicationTitle_;
    HubFactory makeHub_;
    ConfirmationHub* authorization_ = nullptr;
    ConfirmationHub* updates_ = nullptr;
    QPointer<ConfirmUserWindow> session_;
    QPointer<ConfirmUpdateWindow> update_;
    // An update question that has not been answered and is not on the screen.
    bool updateWaiting_ = false;
};
