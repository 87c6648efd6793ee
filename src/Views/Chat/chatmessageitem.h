#pragma once

#include <QStandardItem>

#include "Entities/Chat/chatmessage.h"

// One row of the message view: the message's shown text (display role), its direction and moment
// (see ChatMessageDelegate's roles), whether it is long and expanded, and what a screen reader
// reads: who wrote it ("You" or the specialist's name), when, and the text as shown; for a long
// message also the name of its "Show more" / "Show less" control.
class ChatMessageItem : public QStandardItem {
public:
    // Role of the name of a long message's control; empty for other messages.
    static constexpr int kToggleNameRole = Qt::UserRole + 5;
    // Role of the message's time as the time line shows it.
    static constexpr int kTimeTextRole = Qt::UserRole + 6;

    // `author` is the specialist's name for a received message (unused for a sent one).
    ChatMessageItem(const tavero::orv::entities::chat::ChatMessage& message, const QString& author);

    QVariant data(int role) const override;
    void setData(const QVariant& value, int role) override;

private:
    bool IsCollapsed() const;

    QString rawText_;
    QString author_;
    bool isLong_ = false;
};
