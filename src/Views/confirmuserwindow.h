#pragma once

#include <QDialog>
#include <memory>

#include "Entities/confirmuserrequest.h"

namespace tavero::orv::communication {
class WebSocketRequestManager;
}

namespace Ui {
class ConfirmUserWindow;
}

// Asks the user to accept or refuse a support session that a specialist requested; the answer goes
// back on the authorization hub.
class ConfirmUserWindow : public QDialog {
    Q_OBJECT

public:
    // Opens the authorization hub (blocking up to the connection window) and loads `message`.
    ConfirmUserWindow(const QString& message, int port, QWidget* parent, bool useApplicationTitle);
    // Stops the authorization hub connection it holds.
    ~ConfirmUserWindow() override;

    // Loads a new request (Base64 of the request's JSON) into the window. Fields the message does
    // not carry keep their previous values.
    void SetConfirmUserData(const QString& message);

    // Sends {"Identifier", "IsConfirmed"} and waits for the agent; failures are only logged.
    void SendResponse(bool confirmed);

    bool IsConnected() const;

protected:
    // Escape does not dismiss the question: it has to be answered with one of the two buttons.
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void on_OkPushButton_clicked();
    void on_CancelPushButton_clicked();

private:
    std::unique_ptr<Ui::ConfirmUserWindow> ui_;
    tavero::orv::entities::ConfirmUserRequest request_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
};
