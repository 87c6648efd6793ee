#pragma once

#include <QSet>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Entities/result.h"
#include "Services/agentsession.h"
#include "Services/loadingstep.h"

namespace tavero::orv::entities {
class GroupConfiguration;
class MainPassword;
class OneTimePasswordEnabled;
class RequiresConfirmation;
class UrlConfiguration;
}  // namespace tavero::orv::entities

namespace Ui {
class SettingsWidget;
}

// The Settings page: host URL, support group, confirmation switch, fixed password and one-time
// password. Keeps no configuration of its own: reads are answered by agent messages that come
// from its session to the On... slots, writes go one after the other, each once the one before it
// was answered; nothing here waits: every answer comes back as a reply on the window's own thread.
// Every loading step it announces it ends itself, exactly once. When the hub comes back while the
// page shows, it reads again, keeping what the user is typing.
class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    // What both password fields show while a fixed password is configured and not being changed.
    static constexpr const char* kConfiguredPasswordPlaceholder = "........";

    // Listens to `session` (not owned; none: a page that never hears the agent).
    explicit SettingsWidget(tavero::orv::services::AgentSession* session, QWidget* parent = nullptr);
    ~SettingsWidget() override;

    // Asks the agent for every value again and forgets what the user changed: the answers fill
    // the whole form as they arrive.
    void RefreshConfiguration();
    // Asks the agent for every value again, but a field the user has changed keeps its text (the
    // hub came back while the user was typing).
    void RefreshKeepingEdits();

    // The user hub's connection was lost: reads still waiting will never be answered, so their
    // loading steps end now.
    void OnConnectionLost();

    // True while OK's writes are on their way.
    bool IsSaving() const { return saving_; }

Q_SIGNALS:
    // A save has ended, saved or not (after its message, if any, was opened).
    void SaveFinished(bool saved);
    // One per request; the main window counts them to drive its waiting spinner.
    void LoadingStarted();
    void LoadingCompleted();

public Q_SLOTS:
    void OnHostUrlChanged(const QString& text);
    void OnGroupCodeChanged(const QString& text);
    void OnMainPasswordConfigured(bool isConfigured);
    void OnRequireConfirmationConfigured(bool isConfigured);
    void OnOneTimePasswordConfigured(bool isConfigured);
    void OnOneTimePasswordChanged(const QString& text);

private Q_SLOTS:
    void on_IsOneTimePasswordEnabledCheckBox_toggled(bool checked);
    void on_RefreshOneTimePasswordPushButton_clicked();
    void on_CopyOneTimePasswordPushButton_clicked();
    void on_CancelPushButton_clicked();
    void on_OkPushButton_clicked();

private:
    // The key that says the agent cannot be reached: lost, or never reached yet.
    QString DisconnectedKey() const;

    // One write of a save: its record, the start of its failure's log line, and the key that
    // names the setting in the message about what was not saved.
    struct Write {
        int typeCode = 0;
        nlohmann::json record;
        const char* logPrefix = "";
        const char* settingKey = "";
    };

    void RequestOneTimePassword();
    void SetVisibilityRandomOnePassword(bool visible);
    void SendReads();
    // True (after saying so) when no read can go out.
    bool RefuseReadsWithoutConnection(const char* logText);

    tavero::orv::services::LoadingStep StartStep();
    // A read: its value comes as an agent message (an On... slot); its completion only tells
    // whether it failed.
    void SendRead(int typeCode);
    void OnReadReplied(int typeCode, std::uint64_t readId, const tavero::orv::services::AgentReply& reply);
    // Shows the agent's last value of a read's field again (a failed read leaves no value of its own).
    void ShowAgentValue(int typeCode);

    // Sends the save's next write, or ends the save when none is left.
    void SendNextWrite();
    void OnWriteReplied(const tavero::orv::services::AgentReply& reply);
    // `failedAt`: the first write not saved (the failed one); none when all were saved.
    void FinishSave(std::optional<std::size_t> failedAt, const QString& messageKey);

    void OnReadAnswered(int typeCode);
    // A value from the agent goes into a field only while the user has not changed that field.
    bool Untouched(const QWidget* field) const { return !edited_.contains(field); }

    std::unique_ptr<Ui::SettingsWidget> ui_;
    tavero::orv::services::AgentSession* session_;
    // The newest read of each type code and its loading step: a newer read of the same code
    // ends the older one's step, an answer or the time-out ends the newest.
    struct PendingRead {
        std::uint64_t id = 0;
        tavero::orv::services::LoadingStep step;
    };
    std::map<int, PendingRead> pendingReads_;
    std::uint64_t nextReadId_ = 1;
    // Fields the user changed since the agent's values last filled the form.
    QSet<const QWidget*> edited_;
    bool saving_ = false;
    // The writes of the save in progress and the one on its way.
    std::vector<Write> writes_;
    std::size_t nextWrite_ = 0;
    tavero::orv::services::LoadingStep writeStep_;
    // The agent's last values, shown again when a read of them fails.
    std::optional<QString> agentHostUrl_;
    std::optional<QString> agentGroupCode_;
    std::optional<bool> agentFixedPasswordConfigured_;
    std::optional<bool> agentConfirmationRequired_;
    std::optional<bool> agentOneTimePasswordEnabled_;
};
