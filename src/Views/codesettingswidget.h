#pragma once

#include <QWidget>
#include <memory>

namespace tavero::orv::services {
class AgentReply;
class AgentSession;
}  // namespace tavero::orv::services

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

    // Sends the code (untrimmed, even when empty) and returns; the agent's verdict is shown when
    // it comes (the field is cleared after an answer, kept after a failure). One code at a time.
    void SetConfigurationCode(const QString& code);
    // True while a code is on its way.
    bool IsSending() const { return sending_; }

private Q_SLOTS:
    void on_SendPushButton_clicked();
    void on_ConfigurationCodeLineEdit_returnPressed();

private:
    void OnCodeReplied(const tavero::orv::services::AgentReply& reply);

    std::unique_ptr<Ui::CodeSettingsWidget> ui_;
    tavero::orv::services::AgentSession* session_;
    bool sending_ = false;
};
