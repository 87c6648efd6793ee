#pragma once

#include <QWidget>

namespace Ui {
class ChatHeaderWidget;
}

// The chat window's header: this machine's name and initials and the chat connection state.
class ChatHeaderWidget : public QWidget {
    Q_OBJECT

public:
    explicit ChatHeaderWidget(QWidget* parent = nullptr);
    ~ChatHeaderWidget() override;

    void OnlineStatus();
    void OfflineStatus();

public Q_SLOTS:
    void OnChatConnectionStateChanged(bool isConnected);

private:
    Ui::ChatHeaderWidget* ui;
};
