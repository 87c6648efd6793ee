#pragma once

#include <QWidget>
#include <memory>

namespace tavero::orv::communication {
class WebSocketRequestManager;
}

namespace Ui {
class CodeSettingsWidget;
}

// The Configuration-code page: one code that configures the whole workstation; the agent's verdict
// is shown in a message dialog.
class CodeSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit CodeSettingsWidget(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager,
                                QWidget* parent = nullptr);
    // Stops the manager it holds (the user hub's) before releasing it.
    ~CodeSettingsWidget() override;

    // Sends the code (untrimmed, even when empty), waits for the agent and shows the outcome.
    void SetConfigurationCode(const QString& code);

    // The user hub was opened again: the code goes to `manager` from now on.
    void SetRequestManager(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager);

private Q_SLOTS:
    void on_SendPushButton_clicked();
    void on_ConfigurationCodeLineEdit_returnPressed();

private:
    std::unique_ptr<Ui::CodeSettingsWidget> ui_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
};
