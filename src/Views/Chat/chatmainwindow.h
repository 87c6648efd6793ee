#pragma once

#include <QMainWindow>

// The chat window: conversations with support specialists over the chat hub.
class ChatMainWindow : public QMainWindow {
    Q_OBJECT

public:
    ChatMainWindow(int port, QWidget* parent);
    ~ChatMainWindow() override;
};
