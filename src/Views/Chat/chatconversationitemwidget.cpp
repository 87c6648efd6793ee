/*
 * Shows one conversation as a list row and keeps its own copy of it. The constructor fills the
 * labels through SetConversation; later messages arrive through UpdateLastMessage, which replaces
 * the copy and redraws only the message and its moment. A click on the user info button emits the
 * name from that copy.
 */
#include "Views/Chat/chatconversationitemwidget.h"

#include <utility>

#include "Entities/timeparse.h"
#include "Views/Chat/buildinitials.h"
#include "Views/Chat/chatmessagetext.h"
#include "Views/Chat/chattextbounds.h"
#include "ui_chatconversationitemwidget.h"

using tavero::orv::entities::TimeParse;
using tavero::orv::entities::chat::Conversation;

ChatConversationItemWidget::ChatConversationItemWidget(Conversation conversation, QWidget* parent)
    : QWidget(parent), ui(new Ui::ChatConversationItemWidget), conversation(std::move(conversation)) {
    // Creates the widgets that the connection and SetConversation use, so it comes first.
    ui->setupUi(this);
    connect(ui->UserInfoPushButton, &QPushButton::clicked, this,
            &ChatConversationItemWidget::OnSpecialistInfoClicked);
    // Reads the member, not the constructor's parameter of the same name, which has been moved
    // from.
    SetConversation();
}

ChatConversationItemWidget::~ChatConversationItemWidget() {
    delete ui;
}

namespace {

// The last message as one line of text: the few tags a message may carry are not shown.
QString Preview(const std::string& message) {
    return ChatMessagePlainText(BoundedText(QString::fromStdString(message)));
}

}  // namespace

void ChatConversationItemWidget::SetConversation() {
    SetElidedLabelText(ui->LastMessageLabel, Preview(conversation.getLastMessage().getMessage()));
    // Upper-cased before the initials are taken, so "anna berg" gives "AB".
    const QString upperName = QString::fromStdString(conversation.getUserName()).toUpper();
    SetElidedLabelText(ui->SpecialistNameLabel, upperName);
    ui->SpecialistInitialsNameLabel->setText(QString::fromStdString(BuildInitials(upperName.toStdString())));
}

void ChatConversationItemWidget::UpdateLastMessage(const Conversation& updated) {
    conversation = updated;
    auto last = conversation.getLastMessage();
    QString text = Preview(last.getMessage());
    // The user's own message "ok" is shown as "You: ok", with the prefix translated.
    if (last.getItSent()) {
        text = tr("You") + QStringLiteral(": ") + text;
    }
    SetElidedLabelText(ui->LastMessageLabel, text);
    ui->LastMessageMomentLabel->setText(QString::fromStdString(TimeParse::TimeToString(last.getMoment())));
}

Conversation ChatConversationItemWidget::GetConversation() const {
    return conversation;
}

void ChatConversationItemWidget::OnSpecialistInfoClicked(bool) {
    // Sends the name as stored, not in the upper case of the label.
    Q_EMIT SpecialistInfoRequested(QString::fromStdString(conversation.getUserName()));
}
