#include "Views/settingswidget.h"

#include <spdlog/spdlog.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <future>
#include <optional>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/groupconfiguration.h"
#include "Entities/mainpassword.h"
#include "Entities/onetimepasswordenabled.h"
#include "Entities/requiresconfirmation.h"
#include "Entities/urlconfiguration.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "Views/sharppixmap.h"
#include "ui_settingswidget.h"

namespace communication = tavero::orv::communication;
namespace typecode = tavero::orv::communication::typecode;
using tavero::orv::entities::GroupConfiguration;
using tavero::orv::entities::MainPassword;
using tavero::orv::entities::OneTimePasswordEnabled;
using tavero::orv::entities::RequiresConfirmation;
using tavero::orv::entities::Result;
using tavero::orv::entities::UrlConfiguration;
using tavero::orv::services::AgentSession;
using tavero::orv::services::LoadingStep;

namespace {

constexpr int kRefreshOrder[] = {typecode::kReadFixedPasswordConfigured, typecode::kReadConfirmationRequired,
                                 typecode::kReadOneTimePasswordEnabled, typecode::kReadHostUrl,
                                 typecode::kReadGroupCode};

QString Translated(const std::string& key) {
    return QCoreApplication::translate("QObject", key.c_str());
}

Result Failure(const char* key) {
    return Result{false, key};
}

}  // namespace

SettingsWidget::SettingsWidget(AgentSession* session, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsWidget>()), session_(session) {
    ui_->setupUi(this);
    // Set here rather than in the form: the form would load the 1x picture at every scale.
    ui_->InfoIconLabel->setPixmap(SharpPixmap(":/Resources/Images/info_icon.scale-100.png"));
    SetVisibilityRandomOnePassword(ui_->IsOneTimePasswordEnabledCheckBox->isChecked());
    // Only what the user does marks a field: textEdited and clicked are not emitted for changes
    // made by the program.
    for (QLineEdit* field :
         {ui_->UrlHostLineEdit, ui_->GroupCodeLineEdit, ui_->AuthorizationInputPasswordLineEdit,
          ui_->AuthorizationInputPasswordConfirmLineEdit}) {
        connect(field, &QLineEdit::textEdited, this, [this, field] { edited_.insert(field); });
    }
    for (QCheckBox* box : {ui_->AuthorizationConfirmUserCheckBox, ui_->IsOneTimePasswordEnabledCheckBox}) {
        connect(box, &QCheckBox::clicked, this, [this, box] { edited_.insert(box); });
    }
}

SettingsWidget::~SettingsWidget() {
    // The main window that counts the steps is being torn down: end none of them now.
    for (auto& [typeCode, read] : pendingReads_) {
        read.step.Dismiss();
    }
}

LoadingStep SettingsWidget::StartStep() {
    Q_EMIT LoadingStarted();
    return LoadingStep([this] { Q_EMIT LoadingCompleted(); });
}

QString SettingsWidget::DisconnectedKey() const {
    const bool everReached = session_ != nullptr && session_->HasBeenConnected();
    return QString::fromLatin1(everReached ? kAgentConnectionLostKey : kAgentNotReachableYetKey);
}

QString SettingsWidget::FailureKey(const std::exception& error) const {
    const QString key = AgentFailureKey(error, QStringLiteral("ApplicationFailed"));
    return key == QLatin1String(kAgentConnectionLostKey) ? DisconnectedKey() : key;
}

void SettingsWidget::OnConnectionLost() {
    // Ends every read's step: no answer can come any more.
    pendingReads_.clear();
}

void SettingsWidget::RefreshConfiguration() {
    edited_.clear();
    SendReads();
}

void SettingsWidget::RefreshKeepingEdits() {
    SendReads();
}

void SettingsWidget::SendReads() {
    try {
        for (const int typeCode : kRefreshOrder) {
            SendRead(typeCode);
        }
    } catch (const std::exception& error) {
        spdlog::error("Error refreshing configuration: {}", error.what());
        AppMessageDialog::ShowMessage(FailureKey(error), nullptr);
    }
}

void SettingsWidget::RequestOneTimePassword() {
    try {
        SendRead(typecode::kOneTimePassword);
    } catch (const std::exception& error) {
        spdlog::error("Error getting one time password: {}", error.what());
        AppMessageDialog::ShowMessage(FailureKey(error), nullptr);
    }
}

void SettingsWidget::SendRead(int typeCode) {
    LoadingStep step = StartStep();
    auto future = session_ != nullptr ? session_->SendRequest(typeCode) : std::future<nlohmann::json>();
    if (!future.valid()) {
        throw communication::RequestError(communication::RequestFailure::NotRunning,
                                          communication::WebSocketRequestManager::kNotRunningError);
    }
    // A request that could not go out fails its future before it is returned (its step ends as
    // the exception leaves); one that went out is answered by an agent message.
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        (void)future.get();
    }
    const std::uint64_t readId = nextReadId_++;
    // Replacing an older read of the same code ends its step: its answer, should it still come,
    // is taken as this read's.
    pendingReads_[typeCode] = PendingRead{readId, std::move(step)};
    const auto timeout = std::chrono::seconds(communication::CurrentAgentTimeouts().requestSeconds);
    QTimer::singleShot(timeout, this, [this, typeCode, readId] { OnReadOverdue(typeCode, readId); });
}

void SettingsWidget::OnReadAnswered(int typeCode) {
    pendingReads_.erase(typeCode);
}

void SettingsWidget::OnReadOverdue(int typeCode, std::uint64_t readId) {
    const auto found = pendingReads_.find(typeCode);
    if (found == pendingReads_.end() || found->second.id != readId) {
        return;  // answered in time, or a newer read took its place
    }
    spdlog::warn("No answer to configuration read {} within {} s", typeCode,
                 communication::CurrentAgentTimeouts().requestSeconds);
    pendingReads_.erase(found);
}

void SettingsWidget::OnHostUrlChanged(const QString& text) {
    OnReadAnswered(typecode::kReadHostUrl);
    if (Untouched(ui_->UrlHostLineEdit)) {
        ui_->UrlHostLineEdit->setText(text);
    }
}

void SettingsWidget::OnGroupCodeChanged(const QString& text) {
    OnReadAnswered(typecode::kReadGroupCode);
    if (Untouched(ui_->GroupCodeLineEdit)) {
        ui_->GroupCodeLineEdit->setText(text);
    }
}

void SettingsWidget::OnMainPasswordConfigured(bool isConfigured) {
    OnReadAnswered(typecode::kReadFixedPasswordConfigured);
    if (!Untouched(ui_->AuthorizationInputPasswordLineEdit) ||
        !Untouched(ui_->AuthorizationInputPasswordConfirmLineEdit)) {
        return;
    }
    const QString shown = isConfigured ? QString::fromLatin1(kConfiguredPasswordPlaceholder) : QString();
    ui_->AuthorizationInputPasswordLineEdit->setText(shown);
    ui_->AuthorizationInputPasswordConfirmLineEdit->setText(shown);
}

void SettingsWidget::OnRequireConfirmationConfigured(bool isConfigured) {
    OnReadAnswered(typecode::kReadConfirmationRequired);
    if (Untouched(ui_->AuthorizationConfirmUserCheckBox)) {
        ui_->AuthorizationConfirmUserCheckBox->setChecked(isConfigured);
    }
}

void SettingsWidget::OnOneTimePasswordConfigured(bool isConfigured) {
    OnReadAnswered(typecode::kReadOneTimePasswordEnabled);
    if (!Untouched(ui_->IsOneTimePasswordEnabledCheckBox)) {
        return;
    }
    ui_->IsOneTimePasswordEnabledCheckBox->setChecked(isConfigured);
    if (isConfigured) {
        RequestOneTimePassword();
    }
}

void SettingsWidget::OnOneTimePasswordChanged(const QString& text) {
    OnReadAnswered(typecode::kOneTimePassword);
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
    if (saving_) {
        return;
    }
    RefreshConfiguration();
}

void SettingsWidget::on_OkPushButton_clicked() {
    if (saving_) {
        return;  // one save at a time
    }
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
    if (session_ == nullptr || !session_->IsConnected()) {
        // Every write would fail at once: say why once, and keep what the user typed.
        spdlog::warn("Configuration not saved: the agent connection is lost");
        AppMessageDialog::ShowMessage(DisconnectedKey(), this);
        return;
    }

    saving_ = true;
    ui_->OkPushButton->setEnabled(false);
    ui_->CancelPushButton->setEnabled(false);
    failure_ = WriteOutcome{};
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::seconds(communication::CurrentAgentTimeouts().requestSeconds);
    SetRequiresConfirmation(requiresConfirmation);
    SetOneTimePasswordEnabled(oneTimePasswordEnabled);
    if (const Result saved = SetUrl(url); !saved.success && failure_.success) {
        failure_ = WriteOutcome{false, false, QString::fromStdString(saved.message)};
    }
    if (const Result saved = SetGroup(group); !saved.success && failure_.success) {
        failure_ = WriteOutcome{false, false, QString::fromStdString(saved.message)};
    }
    if (newPassword) {
        if (const Result saved = SetMainPassword(*newPassword, confirmation);
            !saved.success && failure_.success) {
            failure_ = WriteOutcome{false, false, QString::fromStdString(saved.message)};
        }
    }
    saving_ = false;
    ui_->OkPushButton->setEnabled(true);
    ui_->CancelPushButton->setEnabled(true);

    if (failure_.abandoned) {
        return;  // the application is quitting
    }
    if (!failure_.success) {
        // Nothing after the failed write was sent; the form keeps what the user typed so that
        // OK can be pressed again.
        AppMessageDialog::ShowMessage(failure_.messageKey, this);
        return;
    }
    RefreshConfiguration();
}

SettingsWidget::WriteOutcome SettingsWidget::Write(int typeCode, const nlohmann::json& record,
                                                   const char* logPrefix) {
    const auto kind = communication::FindRequest(typeCode);
    const bool readsResult = kind && kind->answer == communication::AnswerKind::Result;
    const LoadingStep step = StartStep();
    try {
        auto answer = session_->SendRequest(typeCode, record.dump());
        switch (AwaitAnswer(answer, deadline_)) {
            case AwaitOutcome::Abandoned:
                return WriteOutcome{false, true, {}};
            case AwaitOutcome::TimedOut:
                spdlog::info("{}{}", logPrefix, communication::WebSocketRequestManager::kTimeoutError);
                return WriteOutcome{false, false, QStringLiteral("ApplicationFailed")};
            case AwaitOutcome::Answered:
                break;
        }
        const nlohmann::json value = answer.get();
        if (!readsResult) {
            return WriteOutcome{};
        }
        const Result result = Result::FromAnswer(value);
        if (result.success) {
            return WriteOutcome{};
        }
        spdlog::info("{}refused with '{}'", logPrefix, result.message);
        return WriteOutcome{false, false,
                            result.message.empty() ? QStringLiteral("ApplicationFailed")
                                                   : QString::fromStdString(result.message)};
    } catch (const nlohmann::json::exception&) {
        // The JSON library's text may quote the offending byte of a secret; log none of it.
        spdlog::info("{}{}", logPrefix, "the record is not valid UTF-8");
        return WriteOutcome{false, false, QStringLiteral("ApplicationFailed")};
    } catch (const std::exception& error) {
        spdlog::info("{}{}", logPrefix, error.what());
        return WriteOutcome{false, false, AgentFailureKey(error, QStringLiteral("ApplicationFailed"))};
    }
}

void SettingsWidget::SetRequiresConfirmation(const RequiresConfirmation& requiresConfirmation) {
    if (!failure_.success) {
        return;
    }
    failure_ = Write(typecode::kConfirmationSwitch, requiresConfirmation.serialize(),
                     "Error setting requires confirmation: ");
}

void SettingsWidget::SetOneTimePasswordEnabled(const OneTimePasswordEnabled& enabled) {
    if (!failure_.success) {
        return;
    }
    failure_ = Write(typecode::kOneTimePasswordSwitch, enabled.serialize(),
                     "Error setting one time password enabled: ");
}

Result SettingsWidget::SetUrl(const UrlConfiguration& url) {
    if (Result check = url.isValid(); !check.success) {
        return check;
    }
    if (!failure_.success) {
        return Result{true, ""};  // not sent: an earlier write failed
    }
    failure_ = Write(typecode::kHostUrl, url.serialize(), "Error setting url configuration: ");
    return failure_.success ? Result{true, ""} : Failure("ApplicationFailed");
}

Result SettingsWidget::SetGroup(const GroupConfiguration& group) {
    if (group.getCode().empty()) {
        return Failure("GroupCodeEmpty");
    }
    if (!failure_.success) {
        return Result{true, ""};
    }
    failure_ = Write(typecode::kGroupCode, group.serialize(), "Error setting support group: ");
    return failure_.success ? Result{true, ""} : Failure("ApplicationFailed");
}

Result SettingsWidget::SetMainPassword(const MainPassword& password, const std::string& confirmation) {
    if (Result check = password.isValid(); !check.success) {
        return check;
    }
    if (password.getPassword() != confirmation) {
        return Failure("PasswordNoConfirm");
    }
    if (!failure_.success) {
        return Result{true, ""};
    }
    failure_ = Write(typecode::kFixedPassword, password.serialize(), "Error setting main password: ");
    return failure_.success ? Result{true, ""} : Failure("ApplicationFailed");
}
