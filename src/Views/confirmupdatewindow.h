#pragma once

#include <QDialog>
#include <memory>

namespace tavero::orv::communication {
class WebSocketRequestManager;
}
namespace tavero::orv::entities {
class ConfirmUpdate;
}

namespace Ui {
class ConfirmUpdateWindow;
}

// Asks the user to install an agent update now or later; the answer goes back on the updates hub.
class ConfirmUpdateWindow : public QDialog {
    Q_OBJECT

public:
    // Opens the updates hub (blocking up to the connection window).
    ConfirmUpdateWindow(int port, QWidget* parent, bool useApplicationTitle);
    // Stops the updates hub connection it holds.
    ~ConfirmUpdateWindow() override;

    // False when the hub could not be opened or its connection was lost since; the main window
    // then replaces the window by a new one.
    bool IsConnected() const;

    // Sends {"AcceptedUpdate": ...} and waits for the agent; failures are only logged.
    void SendResponse(const tavero::orv::entities::ConfirmUpdate& answer);

protected:
    // Escape does not dismiss the question: it has to be answered with one of the two buttons.
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void OnOkPushButtonClicked();
    void OnCancelPushButtonClicked();

private:
    std::unique_ptr<Ui::ConfirmUpdateWindow> ui_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
};
