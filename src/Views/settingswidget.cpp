#include "Views/settingswidget.h"

#include <spdlog/spdlog.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QStringList>
#include <optional>
#include <utility>

#include "Communication/agenttimeouts.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Entities/groupconfiguration.h"
#include "Entities/mainpassword.h"
#include "Entities/onetimepasswordenabled.h"
#include "Entities/requiresconfirmation.h"
#include "Entities/urlconfiguration.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "Views/noticedialogs.h"
#include "Views/sharppixmap.h"
#include "ui_settingswidget.h"

namespace communication = tavero::orv::communication;
namespace typecode = tavero::orv::communication::typecode;
using tavero::orv::communication::RequestFailure;
using tavero::orv::entities::GroupConfiguration;
using tavero::orv::entities::MainPassword;
using tavero::orv::entities::OneTimePasswordEnabled;
using tavero::orv::entities::RequiresConfirmation;
using tavero::orv::entities::Result;
using tavero::orv::entities::UrlConfiguration;
using tavero::orv::services::AgentReply;
using tavero::orv::services::AgentSession;
using tavero::orv::services::LoadingStep;

namespace {

constexpr int kRefreshOrder[] = {typecode::kReadFixedPasswordConfigured, typecode::kReadConfirmationRequired,
                                 typecode::kReadOneTimePasswordEnabled, typecode::kReadHostUrl,
                                 typecode::kReadGroupCode};

QString Translated(const std::string& key) {
    return QCoreApplication::translate("QObject", key.c_str());
}

// The key to show for a request that did not come back with an answer.
QString FailureKey(const AgentReply& reply) {
    return reply.failure() == RequestFailure::ConnectionLost ? QString::fromLatin1(kAgentConnectionLostKey)
                                                             : QStringLiteral("ApplicationFailed");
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
    if (session_ == nullptr) {
        return;
    }
    // A read's value comes as an agent message; the page knows which of its reads it ends.
    connect(session_, &AgentSession::OneTimePasswordRead, this, &SettingsWidget::OnOneTimePasswordChanged);
    connect(session_, &AgentSession::HostUrlRead, this, &SettingsWidget::OnHostUrlChanged);
    connect(session_, &AgentSession::GroupCodeRead, this, &SettingsWidget::OnGroupCodeChanged);
    connect(session_, &AgentSession::MainPasswordConfiguredRead, this,
            &SettingsWidget::OnMainPasswordConfigured);
    connect(session_, &AgentSession::ConfirmationRequiredRead, this,
            &SettingsWidget::OnRequireConfirmationConfigured);
    connect(session_, &AgentSession::OneTimePasswordEnabledRead, this,
            &SettingsWidget::OnOneTimePasswordConfigured);
    connect(session_, &AgentSession::Connected, this, [this] {
        if (isVisible()) {
            // What the user is typing stays; the other fields show the agent's values again.
            RefreshKeepingEdits();
        }
    });
    connect(session_, &AgentSession::Lost, this, &SettingsWidget::OnConnectionLost);
}

SettingsWidget::~SettingsWidget() {
    // The main window that counts the steps is being torn down: end none of them now. Replies
    // that come later find this page gone and are dropped.
    for (auto& [typeCode, read] : pendingReads_) {
        read.step.Dismiss();
    }
    writeStep_.Dismiss();
}

LoadingStep SettingsWidget::StartStep() {
    Q_EMIT LoadingStarted();
    return LoadingStep([this] { Q_EMIT LoadingCompleted(); });
}

QString SettingsWidget::DisconnectedKey() const {
    const bool everReached = session_ != nullptr && session_->HasBeenConnected();
    return QString::fromLatin1(everReached ? kAgentConnectionLostKey : kAgentNotReachableYetKey);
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

// Without a connection no read can go out: one step, one message, and the refresh ends there.
bool SettingsWidget::RefuseReadsWithoutConnection(const char* logText) {
    if (session_ != nullptr && session_->IsConnected()) {
        return false;
    }
    StartStep().End();
    spdlog::error(
        "{}{}", logText,
        session_ == nullptr ? "Manager not running" : "The connection to the agent service was lost");
    // A pushed value can ask for reads by the thousand: one notice, with the repeats counted.
    NoticeDialogs::Show(session_ == nullptr ? QStringLiteral("ApplicationFailed") : DisconnectedKey(),
                        nullptr);
    return true;
}

void SettingsWidget::SendReads() {
    if (RefuseReadsWithoutConnection("Error refreshing configuration: ")) {
        return;
    }
    for (const int typeCode : kRefreshOrder) {
        SendRead(typeCode);
    }
}

void SettingsWidget::RequestOneTimePassword() {
    if (RefuseReadsWithoutConnection("Error getting one time password: ")) {
        return;
    }
    SendRead(typecode::kOneTimePassword);
}

void SettingsWidget::SendRead(int typeCode) {
    LoadingStep step = StartStep();
    const std::uint64_t readId = nextReadId_++;
    // Replacing an older read of the same code ends its step: its answer, should it still come,
    // is taken as this read's.
    pendingReads_[typeCode] = PendingRead{readId, std::move(step)};
    session_->Request(typeCode, "{}", this, [this, typeCode, readId](const AgentReply& reply) {
        OnReadReplied(typeCode, readId, reply);
    });
}

void SettingsWidget::OnReadReplied(int typeCode, std::uint64_t readId, const AgentReply& reply) {
    const auto found = pendingReads_.find(typeCode);
    const bool current = found != pendingReads_.end() && found->second.id == readId;
    if (reply.succeeded()) {
        // The value comes (or came) as the agent message of the same code; the completion only
        // ends the read's turn of the spinner.
        if (current) {
            pendingReads_.erase(found);
        }
        return;
    }
    if (!current) {
        return;  // a newer read of the same code took its place
    }
    pendingReads_.erase(found);
    switch (*reply.failure()) {
        case RequestFailure::AgentError:
            spdlog::warn("Configuration read {} failed: the agent answered with an error: {}", typeCode,
                         reply.errorText());
            break;
        case RequestFailure::Timeout:
            spdlog::warn("No answer to configuration read {} within {} s", typeCode,
                         communication::CurrentAgentTimeouts().requestSeconds);
            break;
        default:
            spdlog::error("Error refreshing configuration: configuration read {} failed: {}", typeCode,
                          reply.errorText());
            break;
    }
    // No value of this read will come: the field shows the agent's last one, not text the user
    // typed and did not save.
    ShowAgentValue(typeCode);
}

void SettingsWidget::ShowAgentValue(int typeCode) {
    switch (typeCode) {
        case typecode::kReadHostUrl:
            if (agentHostUrl_ && Untouched(ui_->UrlHostLineEdit)) {
                ui_->UrlHostLineEdit->setText(*agentHostUrl_);
            }
            return;
        case typecode::kReadGroupCode:
            if (agentGroupCode_ && Untouched(ui_->GroupCodeLineEdit)) {
                ui_->GroupCodeLineEdit->setText(*agentGroupCode_);
            }
            return;
        case typecode::kReadFixedPasswordConfigured:
            if (agentFixedPasswordConfigured_ && Untouched(ui_->AuthorizationInputPasswordLineEdit) &&
                Untouched(ui_->AuthorizationInputPasswordConfirmLineEdit)) {
                const QString shown = *agentFixedPasswordConfigured_
                                          ? QString::fromLatin1(kConfiguredPasswordPlaceholder)
                                          : QString();
                ui_->AuthorizationInputPasswordLineEdit->setText(shown);
                ui_->AuthorizationInputPasswordConfirmLineEdit->setText(shown);
            }
            return;
        case typecode::kReadConfirmationRequired:
            if (agentConfirmationRequired_ && Untouched(ui_->AuthorizationConfirmUserCheckBox)) {
                ui_->AuthorizationConfirmUserCheckBox->setChecked(*agentConfirmationRequired_);
            }
            return;
        case typecode::kReadOneTimePasswordEnabled:
            if (agentOneTimePasswordEnabled_ && Untouched(ui_->IsOneTimePasswordEnabledCheckBox)) {
                const QSignalBlocker quiet(ui_->IsOneTimePasswordEnabledCheckBox);
                ui_->IsOneTimePasswordEnabledCheckBox->setChecked(*agentOneTimePasswordEnabled_);
                SetVisibilityRandomOnePassword(*agentOneTimePasswordEnabled_);
            }
            return;
        default:
            return;
    }
}

void SettingsWidget::OnReadAnswered(int typeCode) {
    pendingReads_.erase(typeCode);
}

void SettingsWidget::OnHostUrlChanged(const QString& text) {
    OnReadAnswered(typecode::kReadHostUrl);
    agentHostUrl_ = text;
    if (Untouched(ui_->UrlHostLineEdit)) {
        ui_->UrlHostLineEdit->setText(text);
    }
}

void SettingsWidget::OnGroupCodeChanged(const QString& text) {
    OnReadAnswered(typecode::kReadGroupCode);
    agentGroupCode_ = text;
    if (Untouched(ui_->GroupCodeLineEdit)) {
        ui_->GroupCodeLineEdit->setText(text);
    }
}

void SettingsWidget::OnMainPasswordConfigured(bool isConfigured) {
    OnReadAnswered(typecode::kReadFixedPasswordConfigured);
    agentFixedPasswordConfigured_ = isConfigured;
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
    agentConfirmationRequired_ = isConfigured;
    if (Untouched(ui_->AuthorizationConfirmUserCheckBox)) {
        ui_->AuthorizationConfirmUserCheckBox->setChecked(isConfigured);
    }
}

void SettingsWidget::OnOneTimePasswordConfigured(bool isConfigured) {
    OnReadAnswered(typecode::kReadOneTimePasswordEnabled);
    agentOneTimePasswordEnabled_ = isConfigured;
    if (!Untouched(ui_->IsOneTimePasswordEnabledCheckBox)) {
        return;
    }
    const bool wasChecked = ui_->IsOneTimePasswordEnabledCheckBox->isChecked();
    // Checking the box asks for the password itself (its toggle); ask here only when it stays
    // checked, so that one push sends one read.
    ui_->IsOneTimePasswordEnabledCheckBox->setChecked(isConfigured);
    if (isConfigured && wasChecked) {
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
    // write is on its way may change the fields, and what is saved must be what the user confirmed.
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
        AppMessageDialog::Open(errors.join(QLatin1Char('\n')), this);
        return;
    }
    if (session_ == nullptr || !session_->IsConnected()) {
        // Every write would fail at once: say why once, and keep what the user typed.
        spdlog::warn("Configuration not saved: the agent connection is lost");
        AppMessageDialog::Open(DisconnectedKey(), this);
        return;
    }

    writes_.clear();
    writes_.push_back({typecode::kConfirmationSwitch, requiresConfirmation.serialize(),
                       "Error setting requires confirmation: ", "SettingConfirmation"});
    writes_.push_back({typecode::kOneTimePasswordSwitch, oneTimePasswordEnabled.serialize(),
                       "Error setting one time password enabled: ", "SettingOneTimePassword"});
    writes_.push_back(
        {typecode::kHostUrl, url.serialize(), "Error setting url configuration: ", "SettingHostUrl"});
    writes_.push_back(
        {typecode::kGroupCode, group.serialize(), "Error setting support group: ", "SettingGroupCode"});
    if (newPassword) {
        writes_.push_back({typecode::kFixedPassword, newPassword->serialize(),
                           "Error setting main password: ", "SettingFixedPassword"});
    }
    nextWrite_ = 0;
    saving_ = true;
    ui_->OkPushButton->setEnabled(false);
    ui_->CancelPushButton->setEnabled(false);
    SendNextWrite();
}

// Each write has the whole request time-out of its own: an agent that takes its time on every
// write, within its contract, still gets every one saved.
void SettingsWidget::SendNextWrite() {
    if (nextWrite_ >= writes_.size()) {
        FinishSave(std::nullopt, QString());
        return;
    }
    const Write& write = writes_[nextWrite_];
    // The records hold the form's text, which is always valid UTF-8: their text cannot fail.
    std::string body = write.record.dump();
    // The next write's step starts before the last one's ends: the spinner keeps turning through
    // the whole save instead of being hidden and shown again (a repaint of the page) per write.
    writeStep_ = StartStep();
    session_->Request(write.typeCode, std::move(body), this,
                      [this](const AgentReply& reply) { OnWriteReplied(reply); });
}

// Called once for the one write on its way: a save sends its next write only from here, and ends
// only when none is on its way.
void SettingsWidget::OnWriteReplied(const AgentReply& reply) {
    const Write& write = writes_[nextWrite_];
    if (!reply.succeeded()) {
        spdlog::info("{}{}", write.logPrefix, reply.errorText());
        FinishSave(nextWrite_, FailureKey(reply));
        return;
    }
    if (reply.result() && !reply.result()->success) {
        spdlog::info("{}refused with '{}'", write.logPrefix, reply.result()->message);
        FinishSave(nextWrite_, reply.result()->message.empty()
                                   ? QStringLiteral("ApplicationFailed")
                                   : QString::fromStdString(reply.result()->message));
        return;
    }
    ++nextWrite_;
    SendNextWrite();
}

void SettingsWidget::FinishSave(std::optional<std::size_t> failedAt, const QString& messageKey) {
    saving_ = false;
    ui_->OkPushButton->setEnabled(true);
    ui_->CancelPushButton->setEnabled(true);
    if (!failedAt) {
        writes_.clear();
        RefreshConfiguration();
        writeStep_.End();
        Q_EMIT SaveFinished(true);
        return;
    }
    writeStep_.End();
    // Nothing after the failed write was sent; the form keeps what the user typed so that OK can
    // be pressed again, and the message says what the agent does not have.
    const QByteArray key = messageKey.toUtf8();
    QStringList lines{QCoreApplication::translate("QObject", key.constData()),
                      Translated("SettingsNotSaved")};
    for (std::size_t i = *failedAt; i < writes_.size(); ++i) {
        lines << QStringLiteral("- ") + Translated(writes_[i].settingKey);
    }
    writes_.clear();
    AppMessageDialog::Open(lines.join(QLatin1Char('\n')), this);
    Q_EMIT SaveFinished(false);
}
