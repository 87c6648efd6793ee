#include "Views/settingswidget.h"

#include <spdlog/spdlog.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/groupconfiguration.h"
#include "Entities/mainpassword.h"
#include "Entities/onetimepasswordenabled.h"
#include "Entities/requiresconfirmation.h"
#include "Entities/urlconfiguration.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "ui_settingswidget.h"

namespace communication = tavero::orv::communication;
using tavero::orv::entities::GroupConfiguration;
using tavero::orv::entities::MainPassword;
using tavero::orv::entities::OneTimePasswordEnabled;
using tavero::orv::entities::RequiresConfirmation;
using tavero::orv::entities::Result;
using tavero::orv::entities::UrlConfiguration;

namespace {

// Agent type codes of the settings (reads are answered by agent messages of the same code).
constexpr int kOneTimePasswordCode = 1200;
constexpr int kSetMainPasswordCode = 1201;
constexpr int kSetOneTimePasswordEnabledCode = 1202;
constexpr int kSetRequiresConfirmationCode = 1203;
constexpr int kSetUrlCode = 1204;
constexpr int kHostUrlCode = 1205;
constexpr int kMainPasswordConfiguredCode = 1206;
constexpr int kRequiresConfirmationCode = 1207;
constexpr int kOneTimePasswordEnabledCode = 1209;
constexpr int kGroupCodeCode = 1300;
constexpr int kSetGroupCode = 1301;

constexpr int kRefreshOrder[] = {kMainPasswordConfiguredCode, kRequiresConfirmationCode,
                                 kOneTimePasswordEnabledCode, kHostUrlCode, kGroupCodeCode};

QString Translated(const std::string& key) {
    return QCoreApplication::translate("QObject", key.c_str());
}

Result Failure(const char* key) {
    return Result{false, key};
}

}  // namespace

SettingsWidget::SettingsWidget(std::shared_ptr<communication::WebSocketRequestManager> manager,
                               QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsWidget>()), manager_(std::move(manager)) {
    ui_->setupUi(this);
    SetVisibilityRandomOnePassword(ui_->IsOneTimePasswordEnabledCheckBox->isChecked());
}

SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::SetRequestManager(std::shared_ptr<communication::WebSocketRequestManager> manager) {
    manager_ = std::move(manager);
}

void SettingsWidget::OnConnectionLost() {
    // Reads past their time-out have ended their steps already; no late answer comes for any.
    int unanswered = 0;
    for (auto& [typeCode, reads] : pendingReads_) {
        unanswered += static_cast<int>(
            std::count_if(reads.begin(), reads.end(), [](const PendingRead& read) { return !read.expired; }));
        reads.clear();
    }
    for (int i = 0; i < unanswered; ++i) {
        Q_EMIT LoadingCompleted();
    }
}

void SettingsWidget::RefreshConfiguration() {
    try {
        for (const int typeCode : kRefreshOrder) {
            Q_EMIT LoadingStarted();
            SendRead(typeCode);
        }
    } catch (const std::exception& error) {
        spdlog::error("Error refreshing configuration: {}", error.what());
        Q_EMIT LoadingCompleted();
        AppMessageDialog::ShowMessage(AgentFailureKey(error, QStringLiteral("ApplicationFailed")), nullptr);
    }
}

void SettingsWidget::RequestOneTimePassword() {
    Q_EMIT LoadingStarted();
    try {
        SendRead(kOneTimePasswordCode);
    } catch (const std::exception& error) {
        spdlog::error("Error getting one time password: {}", error.what());
        Q_EMIT LoadingCompleted();
        AppMessageDialog::ShowMessage(AgentFailureKey(error, QStringLiteral("ApplicationFailed")), nullptr);
    }
}

void SettingsWidget::SendRead(int typeCode) {
    if (!manager_) {
        throw std::runtime_error(communication::WebSocketRequestManager::kNotRunningError);
    }
    auto future = manager_->SendRequestWithResult(communication::MakeEnvelope(typeCode),
                                                  communication::kProcessRequestTarget,
                                                  communication::CurrentAgentTimeouts().requestSeconds);
    // A request that could not go out fails its future before it is returned; one that went out is
    // answered by an agent message, so its future is not waited for.
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        (void)future.get();
    }
    TrackRead(typeCode);
}

nlohmann::json SettingsWidget::SendAwaited(int typeCode, const nlohmann::json& record) {
    if (!manager_) {
        throw std::runtime_error(communication::WebSocketRequestManager::kNotRunningError);
    }
    auto future = manager_->SendRequestWithResult(communication::MakeEnvelope(typeCode, record.dump()),
                                                  communication::kProcessRequestTarget,
                                                  communication::CurrentAgentTimeouts().requestSeconds);
    return future.get();
}

void SettingsWidget::TrackRead(int typeCode) {
    const std::uint64_t readId = nextReadId_++;
    pendingReads_[typeCode].push_back(PendingRead{readId, false});
    const auto timeout = std::chrono::seconds(communication::CurrentAgentTimeouts().requestSeconds);
    QTimer::singleShot(timeout, this, [this, typeCode, readId] { OnReadOverdue(typeCode, readId); });
}

void SettingsWidget::OnReadAnswered(int typeCode) {
    const auto found = pendingReads_.find(typeCode);
    if (found == pendingReads_.end() || found->second.empty()) {
        return;  // a value the page did not ask for
    }
    const PendingRead answered = found->second.front();
    found->second.pop_front();
    if (answered.expired) {
        spdlog::info("Answer to configuration read {} came after its time-out", typeCode);
        ++lateReadAnswers_;
    }
}

bool SettingsWidget::ConsumeLateReadAnswer() {
    if (lateReadAnswers_ == 0) {
        return false;
    }
    --lateReadAnswers_;
    return true;
}

void SettingsWidget::OnReadOverdue(int typeCode, std::uint64_t readId) {
    auto& pending = pendingReads_[typeCode];
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [readId](const PendingRead& read) { return read.id == readId; });
    if (found == pending.end()) {
        return;  // answered in time
    }
    found->expired = true;
    spdlog::warn("No answer to configuration read {} within {} s", typeCode,
                 communication::CurrentAgentTimeouts().requestSeconds);
    Q_EMIT LoadingCompleted();
}

void SettingsWidget::OnHostUrlChanged(const QString& text) {
    OnReadAnswered(kHostUrlCode);
    ui_->UrlHostLineEdit->setText(text);
}

void SettingsWidget::OnGroupCodeChanged(const QString& text) {
    OnReadAnswered(kGroupCodeCode);
    ui_->GroupCodeLineEdit->setText(text);
}

void SettingsWidget::OnMainPasswordConfigured(bool isConfigured) {
    OnReadAnswered(kMainPasswordConfiguredCode);
    const QString shown = isConfigured ? QString::fromLatin1(kConfiguredPasswordPlaceholder) : QString();
    ui_->AuthorizationInputPasswordLineEdit->setText(shown);
    ui_->AuthorizationInputPasswordConfirmLineEdit->setText(shown);
}

void SettingsWidget::OnRequireConfirmationConfigured(bool isConfigured) {
    OnReadAnswered(kRequiresConfirmationCode);
    ui_->AuthorizationConfirmUserCheckBox->setChecked(isConfigured);
}

void SettingsWidget::OnOneTimePasswordConfigured(bool isConfigured) {
    OnReadAnswered(kOneTimePasswordEnabledCode);
    ui_->IsOneTimePasswordEnabledCheckBox->setChecked(isConfigured);
    if (isConfigured) {
        RequestOneTimePassword();
    }
}

void SettingsWidget::OnOneTimePasswordChanged(const QString& text) {
    OnReadAnswered(kOneTimePasswordCode);
    ui_->AuthorizationRandomOnePasswordLineEdit->setText(text);
}

void SettingsWidget::SetVisibilityRandomOnePassword(bool visible) {
    ui_->AuthorizationMessageOnePasswordFrame->setVisible(visible);
    ui_->AuthorizationRandomOnePasswordFrame->setVisible(visible);
}

void SettingsWidget::on_IsOneTimePasswordEnabledCheckBox_toggled(bool checked) {
    SetVisibilityRandomOnePassword(checked);
    if (checked) {
        RequestOneTimePassword();
    }
}

void SettingsWidget::on_RefreshOneTimePasswordPushButton_clicked() {
    RequestOneTimePassword();
}

void SettingsWidget::on_CopyOneTimePasswordPushButton_clicked() {
    QGuiApplication::clipboard()->setText(ui_->AuthorizationRandomOnePasswordLineEdit->text(),
                                          QClipboard::Clipboard);
}

void SettingsWidget::on_CancelPushButton_clicked() {
    RefreshConfiguration();
}

void SettingsWidget::on_OkPushButton_clicked() {
    // Everything is taken from the form before the first request: agent messages delivered while a
    // write is awaited may change the fields, and what is saved must be what the user confirmed.
    const UrlConfiguration url(ui_->UrlHostLineEdit->text().toStdString());
    const GroupConfiguration group(ui_->GroupCodeLineEdit->text().toStdString());
    const RequiresConfirmation requiresConfirmation(ui_->AuthorizationConfirmUserCheckBox->isChecked());
    const OneTimePasswordEnabled oneTimePasswordEnabled(ui_->IsOneTimePasswordEnabledCheckBox->isChecked());
    const QString passwordText = ui_->AuthorizationInputPasswordLineEdit->text();
    const std::string confirmation = ui_->AuthorizationInputPasswordConfirmLineEdit->text().toStdString();

    QStringList errors;
    if (const Result urlCheck = url.isValid(); !urlCheck.success) {
        errors << Translated(urlCheck.message);
    }
    if (group.getCode().empty()) {
        errors << Translated("GroupCodeEmpty");
    }
    std::optional<MainPassword> newPassword;
    if (passwordText != QLatin1String(kConfiguredPasswordPlaceholder)) {
        MainPassword password(passwordText.toStdString());
        if (const Result passwordCheck = password.isValid(); !passwordCheck.success) {
            errors << Translated(passwordCheck.message);
        } else if (password.getPassword() != confirmation) {
            errors << Translated("PasswordNoConfirm");
        } else {
            newPassword.emplace(std::move(password));
        }
    }
    if (!errors.isEmpty()) {
        AppMessageDialog::ShowMessage(errors.join(QLatin1Char('\n')), this);
        return;
    }
    if (manager_ && !manager_->IsConnected()) {
        // Every write would fail at once: say why once, and keep what the user typed.
        spdlog::warn("Configuration not saved: the agent connection is lost");
        AppMessageDialog::ShowMessage(QString::fromLatin1(kAgentConnectionLostKey), this);
        return;
    }

    SetRequiresConfirmation(requiresConfirmation);
    SetOneTimePasswordEnabled(oneTimePasswordEnabled);
    (void)SetUrl(url);
    (void)SetGroup(group);
    if (newPassword) {
        const Result saved = SetMainPassword(*newPassword, confirmation);
        if (!saved.success) {
            AppMessageDialog::ShowMessage(QString::fromStdString(saved.message), this);
        }
    }
    RefreshConfiguration();
}

void SettingsWidget::SetRequiresConfirmation(const RequiresConfirmation& requiresConfirmation) {
    Q_EMIT LoadingStarted();
    try {
        (void)SendAwaited(kSetRequiresConfirmationCode, requiresConfirmation.serialize());
    } catch (const std::exception& error) {
        spdlog::info("Error setting requires confirmation: {}", error.what());
    }
    Q_EMIT LoadingCompleted();
}

void SettingsWidget::SetOneTimePasswordEnabled(const OneTimePasswordEnabled& enabled) {
    Q_EMIT LoadingStarted();
    try {
        (void)SendAwaited(kSetOneTimePasswordEnabledCode, enabled.serialize());
    } catch (const std::exception& error) {
        spdlog::info("Error setting one time password enabled: {}", error.what());
    }
    Q_EMIT LoadingCompleted();
}

Result SettingsWidget::SetUrl(const UrlConfiguration& url) {
    if (Result check = url.isValid(); !check.success) {
        return check;
    }
    Q_EMIT LoadingStarted();
    Result result;
    try {
        result = Result::FromAnswer(SendAwaited(kSetUrlCode, url.serialize()));
    } catch (const std::exception& error) {
        spdlog::info("Error setting url configuration: {}", error.what());
        result = Failure("ApplicationFailed");
    }
    Q_EMIT LoadingCompleted();
    return result;
}

Result SettingsWidget::SetGroup(const GroupConfiguration& group) {
    if (group.getCode().empty()) {
        return Failure("GroupCodeEmpty");
    }
    Q_EMIT LoadingStarted();
    Result result;
    try {
        result = Result::FromAnswer(SendAwaited(kSetGroupCode, group.serialize()));
    } catch (const std::exception& error) {
        spdlog::info("Error setting support group: {}", error.what());
        result = Failure("ApplicationFailed");
    }
    Q_EMIT LoadingCompleted();
    return result;
}

Result SettingsWidget::SetMainPassword(const MainPassword& password, const std::string& confirmation) {
    if (Result check = password.isValid(); !check.success) {
        return check;
    }
    if (password.getPassword() != confirmation) {
        return Failure("PasswordNoConfirm");
    }
    Q_EMIT LoadingStarted();
    Result result;
    try {
        result = Result::FromAnswer(SendAwaited(kSetMainPasswordCode, password.serialize()));
    } catch (const nlohmann::json::exception&) {
        // The JSON library's text quotes the offending byte of the password; log none of it.
        spdlog::info("Error setting main password: {}", "the password is not valid UTF-8");
        result = Failure("ApplicationFailed");
    } catch (const std::exception& error) {
        spdlog::info("Error setting main password: {}", error.what());
        result = Failure("ApplicationFailed");
    }
    Q_EMIT LoadingCompleted();
    return result;
}
