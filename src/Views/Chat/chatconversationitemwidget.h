#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "Entities/Chat/conversation.h"

namespace Ui {
class ChatConversationItemWidget;
}

// One row of the conversation list: the specialist's name and initials, the last message and its
// time, and a button that asks for the specialist's details.
class ChatConversationItemWidget : public QWidget {
    Q_OBJECT

public:
    ChatConversationItemWidget(tavero::orv::entities::chat::Conversation conversation, QWidget* parent);
    ~ChatConversationItemWidget() override;

    // Shows the stored conversation's name, initials and last message (no "You" prefix, no time).
    void SetConversation();
    // Takes the newer conversation and shows its last message with direction prefix and time.
    void UpdateLastMessage(const tavero::orv::entities::chat::Conversation& conversation);
    tavero::orv::entities::chat::Conversation GetConversation() const;

Q_SIGNALS:
    void SpecialistInfoRequested(const QString& specialistName);

public Q_SLOTS:
    void OnSpecialistInfoClicked(bool checked = false);

    // True while a refreshed last message waits for its paint.
    bool HasPendingPaint() const { return paintTimer.isActive(); }

private:
    // The row is painted with everything under it (window, list, row backgrounds), which costs far
    // more than taking the message; so while messages keep arriving, the texts change at once but
    // the row is painted again only after a pause.
    void PaintLastMessage();

    Ui::ChatConversationItemWidget* ui;
    tavero::orv::entities::chat::Conversation conversation;
    QTimer paintTimer;
    QElapsedTimer sincePaint;
};
