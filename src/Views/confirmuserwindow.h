#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Entities/confirmuserrequest.h"

class ConfirmationAnswerQueue;
class ConfirmationHub;

namespace Ui {
class ConfirmUserWindow;
}

// Asks the user to accept or refuse a support session that a specialist requested; the answer goes
// back on the authorization hub. It only ever shows a request that was read whole from one message,
// and it is never left without an answer: closing it through the window manager refuses the
// session, and it cannot be minimised out of reach.
class ConfirmUserWindow : public QDialog {
    Q_OBJECT

public:
    // Answers on `hub`, which the owner supplies and keeps alive as long as the window. Nothing here
    // waits for the agent.
    ConfirmUserWindow(ConfirmationHub* hub, QWidget* parent, bool useApplicationTitle);
    // A window with its own authorization hub at `port`, connected in the background, showing the
    // request `message` carries (none for an empty message).
    ConfirmUserWindow(const QString& message, int port, QWidget* parent, bool useApplicationTitle);
    ~ConfirmUserWindow() override;

    // The request `message` (Base64 of the request's JSON) carries, read whole; empty when it
    // cannot be read, which is logged and shown to the user as "ErrorInvalidConfirmationMessage".
    static std::optional<tavero::orv::entities::ConfirmUserRequest> ReadRequest(const QString& message);

    // Shows `request` in place of whatever the window showed. `connection` is the agent connection
    // that brought it (0: one that never ends); the request lives only as long as that connection.
    void SetRequest(const tavero::orv::entities::ConfirmUserRequest& request, std::uint64_t connection = 0);
    // Reads `message` and shows its request; an unreadable one changes nothing (see ReadRequest).
    bool SetConfirmUserData(const QString& message);

    // Answers the shown request with {"Identifier", "IsConfirmed"} and hides the window. The answer
    // is delivered at once when the hub is up, otherwise when it comes; nothing when no request is
    // shown.
    void SendResponse(bool confirmed);

    // The agent connections for which `ended` holds are gone, and with them their requests: a
    // request shown from one of them is taken off the screen unanswered, and an answer to one that
    // was not written yet is dropped. True when either happened (the user is to be told).
    bool Withdraw(const std::function<bool(std::uint64_t connection)>& ended);

    bool IsConnected() const;
    // A request is shown and not yet answered.
    bool HasRequest() const { return request_.has_value(); }
    // Hidden, and every answer given has been delivered or has failed.
    bool IsSettled() const;

Q_SIGNALS:
    void Settled();

protected:
    // Escape does not dismiss the question: it has to be answered with one of the two buttons.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private Q_SLOTS:
    void on_OkPushButton_clicked();
    void on_CancelPushButton_clicked();

private:
    void UpdateAccessibleName();

    std::unique_ptr<Ui::ConfirmUserWindow> ui_;
    ConfirmationHub* hub_;
    ConfirmationAnswerQueue* answers_;
    std::optional<tavero::orv::entities::ConfirmUserRequest> request_;
    std::uint64_t requestConnection_ = 0;
};
