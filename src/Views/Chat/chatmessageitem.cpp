#include "Views/Chat/chatmessageitem.h"

#include <QCoreApplication>

#include "Entities/timeparse.h"
#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/chatmessagetext.h"

using tavero::orv::entities::TimeParse;

ChatMessageItem::ChatMessageItem(const tavero::orv::entities::chat::ChatMessage& message,
                                 const QString& author)
    : QStandardItem(QString::fromStdString(message.displayText)),
      rawText_(QString::fromStdString(message.message)),
      author_(message.itSent ? QString() : author) {
    QStandardItem::setData(
        QLatin1String(message.itSent ? ChatMessageDelegate::kSent : ChatMessageDelegate::kReceived),
        ChatMessageDelegate::kDirectionRole);
    QStandardItem::setData(QVariant::fromValue<qint64>(message.moment.time_since_epoch().count()),
                           ChatMessageDelegate::kMomentRole);
    QStandardItem::setData(QString::fromStdString(TimeParse::TimeToString(message.moment)), kTimeTextRole);
    isLong_ = IsLongChatMessage(text());
}

bool ChatMessageItem::IsCollapsed() const {
    return isLong_ && !QStandardItem::data(ChatMessageDelegate::kExpandedRole).toBool();
}

void ChatMessageItem::setData(const QVariant& value, int role) {
    QStandardItem::setData(value, role);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        isLong_ = IsLongChatMessage(value.toString());
    }
}

QVariant ChatMessageItem::data(int role) const {
    switch (role) {
        case ChatMessageDelegate::kLongRole:
            return isLong_;
        case kToggleNameRole:
            if (!isLong_) {
                return QString();
            }
            return IsCollapsed() ? QCoreApplication::translate("ChatMessageDelegate", "ShowMore")
                                 : QCoreApplication::translate("ChatMessageDelegate", "ShowLess");
        case Qt::AccessibleTextRole: {
            const QString author =
                author_.isEmpty() && QStandardItem::data(ChatMessageDelegate::kDirectionRole).toString() ==
                                         QLatin1String(ChatMessageDelegate::kSent)
                    ? QCoreApplication::translate("ChatMessageDelegate", "You")
                    : author_;
            // A row rebuilt from the store keeps its shown text only: the time line is read apart.
            QString text = rawText_;
            if (text.isEmpty()) {
                text = QStandardItem::data(Qt::DisplayRole).toString();
                const QString time = QStandardItem::data(kTimeTextRole).toString();
                if (text.startsWith(time + QLatin1Char('\n'))) {
                    text.remove(0, time.size() + 1);
                }
            }
            QString pattern = QCoreApplication::translate("ChatMessageDelegate", "MessageAccessibleName");
            if (!pattern.contains(QLatin1String("%3"))) {
                // No catalogue: the parts as they are.
                pattern = QStringLiteral("%1, %2: %3");
            }
            return pattern.arg(author, QStandardItem::data(kTimeTextRole).toString(),
                               ChatMessagePlainText(text, IsCollapsed()));
        }
        default:
            return QStandardItem::data(role);
    }
}
