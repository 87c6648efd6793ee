#pragma once

#include <cstdint>
#include <memory>

#include "Views/confirmationwindow.h"

namespace tavero::orv::entities {
class ConfirmUpdate;
}

namespace Ui {
class ConfirmUpdateWindow;
}

// Asks the user to install an agent update now or later; the answer goes back on the updates hub.
// Closing it through the window manager answers "Later".
class ConfirmUpdateWindow : public ConfirmationWindow {
    Q_OBJECT

public:
    // Answers on `hub`, which the owner supplies and keeps alive as long as the window. Nothing here
    // waits for the agent.
    ConfirmUpdateWindow(ConfirmationHub* hub, QWidget* parent, bool useApplicationTitle);
    // A window with its own updates hub at `port`, connected in the background.
    ConfirmUpdateWindow(int port, QWidget* parent, bool useApplicationTitle);
    ~ConfirmUpdateWindow() override;

    // Shows the question that the agent connection `connection` brought (0: one that never ends);
    // the question lives only as long as that connection.
    void Ask(std::uint64_t connection);

    // Sends {"AcceptedUpdate": ...} (at once when the hub is up, otherwise when it comes) and hides
    // the window.
    void SendResponse(const tavero::orv::entities::ConfirmUpdate& answer);

protected:
    bool IsAsking() const override { return asking_; }
    void Refuse() override;
    void Forget() override;

    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void on_OkPushButton_clicked();
    void on_CancelPushButton_clicked();

private:
    // How the answers are logged, and what the user is told when the hub does not come.
    static ConfirmationAnswerQueue::Texts AnswerTexts();
    std::unique_ptr<Ui::ConfirmUpdateWindow> ui_;
    // Shown and not yet answered.
    bool asking_ = false;
};
