#pragma once

#include <QSet>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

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
// password. Keeps no configuration of its own: reads are answered by agent messages that the main
// window routes to the On... slots, writes are awaited one after the other without freezing the
// window. Every loading step it announces it ends itself, exactly once.
class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    // What both password fields show while a fixed password is configured and not being changed.
    static constexpr const char* kConfiguredPasswordPlaceholder = "........";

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

    // True while OK's writes are awaited.
    bool IsSaving() const { return saving_; }

Q_SIGNALS:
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
    // The key to show for a failed read: a lost connection as DisconnectedKey() says it.
    QString FailureKey(const std::exception& error) const;

    // How one awaited write ended.
    struct WriteOutcome {
        bool success = true;
        bool abandoned = false;  // the application is quitting
        QString messageKey;      // what to show on failure
    };

    void RequestOneTimePassword();
    void SetVisibilityRandomOnePassword(bool visible);
    void SendReads();

    void SetRequiresConfirmation(const tavero::orv::entities::RequiresConfirmation& requiresConfirmation);
    void SetOneTimePasswordEnabled(const tavero::orv::entities::OneTimePasswordEnabled& enabled);
    tavero::orv::entities::Result SetUrl(const tavero::orv::entities::UrlConfiguration& url);
    tavero::orv::entities::Result SetGroup(const tavero::orv::entities::GroupConfiguration& group);
    tavero::orv::entities::Result SetMainPassword(const tavero::orv::entities::MainPassword& password,
                                                  const std::string& confirmation);

    tavero::orv::services::LoadingStep StartStep();
    // Fire-and-forget read; throws when the request could not even be sent.
    void SendRead(int typeCode);
    // Sends a record and waits, painted, until its answer or `deadline_`; reads the answer as the
    // catalogue says. `logPrefix` starts the log line of a failure.
    WriteOutcome Write(int typeCode, const nlohmann::json& record, const char* logPrefix);

    void OnReadAnswered(int typeCode);
    void OnReadOverdue(int typeCode, std::uint64_t readId);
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
    // The end of the whole save: all its writes together wait at most one request time-out.
    std::chrono::steady_clock::time_point deadline_;
    // The first failed write of a save; the ones after it are not sent.
    WriteOutcome failure_;
};
