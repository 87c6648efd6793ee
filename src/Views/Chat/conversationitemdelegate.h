#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Draws one row of the conversation list (see ConversationListModel for what it reads): the
// specialist's initials in a round avatar, the upper-cased name, the last message on one line and
// its time, and the information button's icon; a dot beside the avatar and a heavier name while
// the row is unread; the selection's background, and a focus ring round the current row while
// the list has the focus. Rows are 262 x 65 pixels, laid out as the row widget they replace.
class ConversationItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ConversationItemDelegate(QObject* parent = nullptr);

    static constexpr int kRowWidth = 262;
    static constexpr int kRowHeight = 65;

    // Where a row of that rectangle has its information button.
    static QRect InfoButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon infoIcon_;
};
