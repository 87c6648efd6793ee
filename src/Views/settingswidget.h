#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Entities/result.h"

namespace tavero::orv::communication {
class WebSocketRequestManager;
}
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
// window routes to the On... slots, writes are awaited one after the other.
class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    // What both password fields show while a fixed password is configured and not being changed.
    static constexpr const char* kConfiguredPasswordPlaceholder = "........";

    explicit SettingsWidget(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager,
                            QWidget* parent = nullptr);
    ~SettingsWidget() override;

    // Asks the agent for every value again; the answers fill the form as they arrive.
    void RefreshConfiguration();

    // True once for each answer that came after its read's step had already been ended at the
    // request time-out. The main window asks right after handing over such a value, so that the
    // late answer does not end a second step.
    bool ConsumeLateReadAnswer();

    // The user hub was opened again: requests go to `manager` from now on.
    void SetRequestManager(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager);
    // The user hub's connection was lost: reads still waiting will never be answered, so their
    // loading steps end now.
    void OnConnectionLost();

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
    void RequestOneTimePassword();
    void SetVisibilityRandomOnePassword(bool visible);

    void SetRequiresConfirmation(const tavero::orv::entities::RequiresConfirmation& requiresConfirmation);
    void SetOneTimePasswordEnabled(const tavero::orv::entities::OneTimePasswordEnabled& enabled);
    tavero::orv::entities::Result SetUrl(const tavero::orv::entities::UrlConfiguration& url);
    tavero::orv::entities::Result SetGroup(const tavero::orv::entities::GroupConfiguration& group);
    tavero::orv::entities::Result SetMainPassword(const tavero::orv::entities::MainPassword& password,
                                                  const std::string& confirmation);

    // Fire-and-forget read; throws when the request could not even be sent.
    void SendRead(int typeCode);
    // Sends a record and waits for the agent's answer; throws on any failure.
    nlohmann::json SendAwaited(int typeCode, const nlohmann::json& record);

    // The main window ends a read's loading step when the answering agent message arrives. A read
    // whose answer never comes would leave the spinner up for ever, so the page ends the step
    // itself once the request time-out has passed without that answer.
    void TrackRead(int typeCode);
    void OnReadAnswered(int typeCode);
    void OnReadOverdue(int typeCode, std::uint64_t readId);

    std::unique_ptr<Ui::SettingsWidget> ui_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
    // Reads of one type code are answered in the order they were sent. A read whose step was ended
    // at its time-out stays here as expired until its late answer comes.
    struct PendingRead {
        std::uint64_t id = 0;
        bool expired = false;
    };
    std::map<int, std::deque<PendingRead>> pendingReads_;
    std::uint64_t nextReadId_ = 1;
    int lateReadAnswers_ = 0;
};
