#pragma once

#include <QWidget>
#include <memory>

namespace tavero::orv::services {
class AgentSession;
}

namespace Ui {
class CodeSettingsWidget;
}

// The Configuration-code page: one code that configures the whole workstation; the agent's verdict
// is shown in a message dialog.
class CodeSettingsWidget : public QWidget {
    Q_OBJECT

public:
    // The code goes to the agent through `session` (the main window's user hub).
    explicit CodeSettingsWidget(tavero::orv::services::AgentSession* session, QWidget* parent = nullptr);
    ~CodeSettingsWidget() override;

    // Sends the code (untrimmed, even when empty), waits for the agent without freezing the window
    // and shows the outcome.
    void SetConfigurationCode(const QString& code);

private Q_SLOTS:
    void on_SendPushButton_clicked();
    void on_ConfigurationCodeLineEdit_returnPressed();

private:
    std::unique_ptr<Ui::CodeSettingsWidget> ui_;
    tavero::orv::services::AgentSession* session_;
    bool sending_ = false;
};
