#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Entities/confirmuserrequest.h"
#include "Views/confirmationwindow.h"

namespace Ui {
class ConfirmUserWindow;
}

// Asks the user to accept or refuse a support session that a specialist requested; the answer goes
// back on the authorization hub. It only ever shows a request that was read whole from one message;
// closing it through the window manager refuses the session.
class ConfirmUserWindow : public ConfirmationWindow {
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

    // A request is shown and not yet answered.
    bool HasRequest() const { return request_.has_value(); }

protected:
    bool IsAsking() const override { return HasRequest(); }
    void Refuse() override;
    void Forget() override;

private Q_SLOTS:
    void on_OkPushButton_clicked();
    void on_CancelPushButton_clicked();

private:
    // How the answers are logged, and what the user is told when the hub does not come.
    static ConfirmationAnswerQueue::Texts AnswerTexts();
    void UpdateAccessibleName();

    std::unique_ptr<Ui::ConfirmUserWindow> ui_;
    std::optional<tavero::orv::entities::ConfirmUserRequest> request_;
};
