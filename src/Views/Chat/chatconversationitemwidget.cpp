#include "Views/Chat/chatconversationitemwidget.h"

#include <utility>

#include "Entities/timeparse.h"
#include "Views/Chat/buildinitials.h"
#include "ui_chatconversationitemwidget.h"

using tavero::orv::entities::TimeParse;
using tavero::orv::entities::chat::Conversation;

ChatConversationItemWidget::ChatConversationItemWidget(Conversation conversation, QWidget* parent)
    : QWidget(parent), ui(new Ui::ChatConversationItemWidget), conversation(std::move(conversation)) {
    ui->setupUi(this);
    connect(ui->UserInfoPushButton, &QPushButton::clicked, this,
            &ChatConversationItemWidget::OnSpecialistInfoClicked);
    SetConversation();
}

ChatConversationItemWidget::~ChatConversationItemWidget() {
    delete ui;
}

void ChatConversationItemWidget::SetConversation() {
    ui->LastMessageLabel->setText(QString::fromStdString(conversation.getLastMessage().getMessage()));
    const QString upperName = QString::fromStdString(conversation.getUserName()).toUpper();
    ui->SpecialistNameLabel->setText(upperName);
    ui->SpecialistInitialsNameLabel->setText(QString::fromStdString(BuildInitials(upperName.toStdString())));
}

void ChatConversationItemWidget::UpdateLastMessage(const Conversation& updated) {
    conversation = updated;
    auto last = conversation.getLastMessage();
    QString text = QString::fromStdString(last.getMessage());
    if (last.getItSent()) {
        text = tr("You") + QStringLiteral(": ") + text;
    }
    ui->LastMessageLabel->setText(text);
    ui->LastMessageMomentLabel->setText(QString::fromStdString(TimeParse::TimeToString(last.getMoment())));
}

Conversation ChatConversationItemWidget::GetConversation() const {
    return conversation;
}

void ChatConversationItemWidget::OnSpecialistInfoClicked(bool) {
    Q_EMIT SpecialistInfoRequested(QString::fromStdString(conversation.getUserName()));
}
