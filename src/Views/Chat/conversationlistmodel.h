#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <string>
#include <unordered_map>
#include <vector>

#include "Entities/Chat/conversation.h"

// The conversations of the run, one row each, in the order they were added; the conversation
// list's delegate draws them. A row is found by its key (userId, tenant, compared as the store
// compares them) through an index, so a message finds its row however many there are.
//
// A row holds its conversation and a few texts made once; what the row shows is read from the
// roles below when it is painted. While messages keep arriving, rows take each new last message
// at once but the view hears of the change only after a pause, so that it paints once per burst.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // The specialist's name, upper-cased (also the display role).
        kNameRole = Qt::UserRole + 1,
        // Two letters for the avatar.
        kInitialsRole,
        // The last message as one line of plain text, with "You: " before the user's own.
        kPreviewRole,
        // The last message's time ("12:00 a.m." until the row has taken a message).
        kMomentRole,
        // True while the row holds a received message the user has not opened.
        kUnreadRole,
        // The name and role of the row's information button, for screen readers.
        kButtonNameRole,
        kButtonDescriptionRole,
    };

    explicit ConversationListModel(QObject* parent = nullptr);
    ~ConversationListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A new row at the end, showing the conversation's last message without prefix or time.
    int Append(const tavero::orv::entities::chat::Conversation& conversation);
    // The row of that key, or -1.
    int RowOf(const std::string& userId, const std::string& tenant) const;
    // The row takes the newer conversation and shows its last message with prefix and time; the
    // name shown stays the one the row was made with.
    void UpdateLastMessage(int row, const tavero::orv::entities::chat::Conversation& conversation);
    void SetUnread(int row, bool unread);

    const tavero::orv::entities::chat::Conversation& ConversationAt(int row) const;
    bool IsUnread(int row) const;

    // True while changed rows wait to be told to the view.
    bool HasPendingRefresh() const { return refreshTimer_.isActive(); }

private:
    struct Row {
        tavero::orv::entities::chat::Conversation conversation;
        QString name;
        QString initials;
        bool updated = false;
        bool unread = false;
    };

    static std::string KeyOf(const std::string& userId, const std::string& tenant);
    QString PreviewOf(const Row& row) const;
    QString AccessibleTextOf(const Row& row) const;
    // Tells the view about changed rows now, or after the pause while changes keep coming.
    void Changed(int row);
    void TellChanges();

    std::vector<Row> rows_;
    std::unordered_map<std::string, int> index_;
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
    int firstChanged_ = -1;
    int lastChanged_ = -1;
};
