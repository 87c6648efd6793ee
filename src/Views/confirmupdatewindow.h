#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class ConfirmationAnswerQueue;
class ConfirmationHub;

namespace tavero::orv::entities {
class ConfirmUpdate;
}

namespace Ui {
class ConfirmUpdateWindow;
}

// Asks the user to install an agent update now or later; the answer goes back on the updates hub.
// It is never left without an answer: closing it through the window manager answers "Later", and it
// cannot be minimised out of reach.
class ConfirmUpdateWindow : public QDialog {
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
    // The agent connections for which `ended` holds are gone, and with them their questions: a
    // question from one of them is taken off the screen unanswered, and an answer to one that was
    // not written yet is dropped. True when either happened (the user is to be told).
    bool Withdraw(const std::function<bool(std::uint64_t connection)>& ended);

    // Whether its hub is up now.
    bool IsConnected() const;
    // Hidden, and every answer given has been delivered or has failed.
    bool IsSettled() const;

    // Sends {"AcceptedUpdate": ...} (at once when the hub is up, otherwise when it comes) and hides
    // the window.
    void SendResponse(const tavero::orv::entities::ConfirmUpdate& answer);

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
    void OnOkPushButtonClicked();
    void OnCancelPushButtonClicked();

private:
    std::unique_ptr<Ui::ConfirmUpdateWindow> ui_;
    ConfirmationHub* hub_;
    ConfirmationAnswerQueue* answers_;
    // Shown and not yet answered.
    bool asking_ = false;
    std::uint64_t askingConnection_ = 0;
};
