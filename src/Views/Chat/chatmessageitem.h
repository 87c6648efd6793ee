#pragma once

#include <QStandardItem>

#include "Entities/Chat/chatmessage.h"

// One row of the message view: the message's shown text (display role), its direction and moment
// (see ChatMessageDelegate's roles), whether it is long and expanded, and what a screen reader
// reads: who wrote it ("You" or the specialist's name), when, and the text as shown; for a long
// message also the name of its "Show more" / "Show less" control.
//
// A long conversation receives thousands of rows: the direction and moment are kept as plain
// members, the time text is made only when asked for, and the message itself is kept as where it
// starts in the shown text whenever the shown text ends with it.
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
    QString RawText() const;

    QString rawText_;
    // Where the message starts in the shown text; -1 when it is kept in rawText_ (or unknown).
    qsizetype rawStart_ = -1;
    QString author_;
    qint64 moment_ = 0;
    bool sent_ = false;
    bool isLong_ = false;
};
