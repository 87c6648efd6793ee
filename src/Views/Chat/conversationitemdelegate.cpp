/*
 * Paints a row straight from the model's roles, with no widget per row, at fixed pixel offsets
 * from the row's top left corner. DrawRowText measures each text and cuts it to its own column, in
 * a font derived from the option's font. InfoButtonRect is the one place that sets the button's
 * position: paint uses it for the icon and the list view for its clicks.
 */
#include "Views/Chat/conversationitemdelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "Views/Chat/conversationlistmodel.h"
#include "Views/Chat/focusring.h"

namespace {

// The program's palette (see the global style sheet).
const QColor kRowText(0x83, 0x95, 0xA7);
const QColor kRowName(0x6E, 0x6E, 0x6E);
const QColor kRowAccent(62, 191, 216);
const QColor kRowAvatar(0xE9, 0xF7, 0xFA);
const QColor kRowSelection(0xE9, 0xF7, 0xFA);

QFont RowFont(const QFont& base, int pixels, bool bold = false) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void DrawRowText(QPainter* painter, const QRect& area, const QFont& font, const QColor& color,
                 const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    painter->setFont(font);
    painter->setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
    painter->drawText(area, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
}

}  // namespace

ConversationItemDelegate::ConversationItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      infoIcon_(QStringLiteral(":/Resources/Images/ic_information.scale-100.png")) {}

// The button ends 253 pixels across and 58 down, inside a row of 262 x 65.
QRect ConversationItemDelegate::InfoButtonRect(const QRect& rowRect) {
    return {rowRect.left() + 235, rowRect.top() + 40, 18, 18};
}

QSize ConversationItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {kRowWidth, kRowHeight};
}

void ConversationItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QRect row = option.rect;
    const int x = row.left();
    const int y = row.top();
    const bool unread = index.data(ConversationListModel::kUnreadRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if ((option.state & QStyle::State_Selected) != 0) {
        painter->fillRect(row, kRowSelection);
    }

    // Avatar with the initials.
    const QRect avatar(x + 1, y + 10, 42, 42);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kRowAvatar);
    painter->drawEllipse(avatar);
    DrawRowText(painter, avatar, RowFont(option.font, 15), kRowAccent,
                index.data(ConversationListModel::kInitialsRole).toString(), Qt::AlignCenter);
    if (unread) {
        // DrawRowText has left its own pen on the painter, which would outline the dot. The dot is
        // drawn after the avatar because the two overlap: the avatar reaches x + 43 and the dot
        // starts at x + 34.
        painter->setPen(Qt::NoPen);
        painter->setBrush(kRowAccent);
        painter->drawEllipse(QRect(x + 34, y + 10, 10, 10));
    }

    // The name's 160 pixels end at x + 205, where the time's column begins.
    DrawRowText(painter, QRect(x + 45, y + 10, 160, 30), RowFont(option.font, 13, unread), kRowName,
                index.data(ConversationListModel::kNameRole).toString());
    DrawRowText(painter, QRect(x + 45, y + 40, 170, 20), RowFont(option.font, 11), kRowText,
                index.data(ConversationListModel::kPreviewRole).toString());
    DrawRowText(painter, QRect(x + 205, y + 10, 52, 30), RowFont(option.font, 11), kRowText,
                index.data(ConversationListModel::kMomentRole).toString());
    infoIcon_.paint(painter, InfoButtonRect(row).adjusted(1, 1, -1, -1));

    if ((option.state & QStyle::State_HasFocus) != 0) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // Without a view in the option there is no focus to ask about, and the state flag alone
        // decides.
        if (view == nullptr || view->hasFocus()) {
            DrawFocusRing(painter, QRectF(row).adjusted(1, 1, -1, -1));
        }
    }
    painter->restore();
}
