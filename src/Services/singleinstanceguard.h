#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tavero::orv::services {

// Lets one running copy of the user interface claim a name for its user; a copy started later
// under the same name hands an activation request to the first and steps back.
//
// The claim is a lock on a file in a folder where only the user can create files (PrivateFolder),
// beside the local socket that takes the activation requests. No other user can make, hold or
// foresee either of them, and the lock goes with the process that held it, however it ended.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    explicit SingleInstanceGuard(QString key, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process goes on as the one instance; false when another one runs (it has
    // been asked to come forward). Call once, early, before any window exists.
    bool TryBecomePrimary();

    // Gives up the claim: stops listening and lets go of the lock, so that a process started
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

    // The folder the claim lives in: the user's runtime folder (XDG_RUNTIME_DIR) when it is the
    // user's own with no access for anyone else; else the temporary folder when it is such a
    // folder (the per-user one on macOS); else "tavero-instances" in the user's cache folder
    // ($HOME/.cache), made with access for the user only. Empty when none of them qualifies.
    static QString PrivateFolder();

    // Where the lock and the socket of `key` are, inside `folder`.
    static QString LockFilePath(const QString& folder, const QString& key);
    static QString ServerPath(const QString& folder, const QString& key);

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
    int lockDescriptor_ = -1;  // open, and locked, while this guard holds the claim
    QLocalServer* server_ = nullptr;
};

}  // namespace tavero::orv::services
