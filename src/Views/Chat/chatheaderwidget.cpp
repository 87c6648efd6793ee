/*
 * Paints the chat header from two inputs: the machine's host name, read once at construction, and
 * the connection state, which OnChatConnectionStateChanged turns into one of two sets of colours
 * and text.
 */
#include "Views/Chat/chatheaderwidget.h"

#include <QSysInfo>

#include "Views/Chat/buildinitials.h"
#include "Views/Chat/chattextbounds.h"
#include "ui_chatheaderwidget.h"

ChatHeaderWidget::ChatHeaderWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ChatHeaderWidget) {
    ui->setupUi(this);
    // The header starts as offline and stays so until the first connection state is told.
    OfflineStatus();
    const QString hostName = QSysInfo::machineHostName();
    SetElidedLabelText(ui->DeviceNameLabel, hostName);
    // The initials come from the full host name, not from the label's text, which may have been
    // shortened.
    ui->AvatarInitialsNameLabel->setText(QString::fromStdString(BuildInitials(hostName.toStdString())));
}

ChatHeaderWidget::~ChatHeaderWidget() {
    delete ui;
}

void ChatHeaderWidget::OnChatConnectionStateChanged(bool isConnected) {
    if (isConnected) {
        OnlineStatus();
    } else {
        OfflineStatus();
    }
}

void ChatHeaderWidget::OnlineStatus() {
    ui->AvatarStatusCircleLabel->setStyleSheet(QStringLiteral("background-color: #3ED8AF;"));
    ui->AvatarStatusTextLabel->setStyleSheet(QStringLiteral("color: #3EBFD8;"));
    ui->AvatarStatusTextLabel->setText(tr("OnlineStatus"));
}

void ChatHeaderWidget::OfflineStatus() {
    ui->AvatarStatusCircleLabel->setStyleSheet(QStringLiteral("background-color: #EB5976;"));
    ui->AvatarStatusTextLabel->setStyleSheet(QStringLiteral("color: #8395A7;"));
    ui->AvatarStatusTextLabel->setText(tr("OfflineStatus"));
}
