#pragma once

#include <QObject>
#include <QSharedMemory>
#include <QString>

class QLocalServer;

namespace tavero::orv::services {

// Lets one running copy of the user interface claim a name on the machine; a copy started later
// under the same name hands an activation request to the first and steps back.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    explicit SingleInstanceGuard(QString key, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process goes on as the one instance; false when another one runs (it has
    // been asked to come forward). Call once, early, before any window exists.
    bool TryBecomePrimary();

    // Gives up the claim: stops listening and leaves the lock segment, so that a process started
    // from now on becomes the running instance. Nothing happens when there is no claim.
    void Release();

    // Releases the claim this process holds through its primary guard, if any. The program calls
    // it before it starts a new copy of itself and exits (the restart of the permissions guidance):
    // otherwise the copy can find the claim still held, hand "activate" to the exiting process
    // and end too, leaving no instance running.
    static void ReleaseClaimOfThisProcess();

    // A key that is the same for every start by the current user and differs between users, so
    // that two people logged in at once each get their own instance.
    static QString KeyForCurrentUser(const QString& applicationIdentifier);

    // The message a later instance sends.
    static constexpr const char* kActivateMessage = "activate";
    // How long a later instance waits for the connection and for its message to be written.
    static constexpr int kHandOverTimeoutMs = 500;

Q_SIGNALS:
    // Emitted on the primary instance each time a later instance asks it to come forward.
    void ActivationRequested();

private Q_SLOTS:
    void OnNewConnection();

private:
    QString key_;
    QSharedMemory lockSegment_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tavero::orv::services
