/*
 * Builds one row of the chat list from a message and answers the view's roles, keeping small facts
 * as members and working out the rest on each data() call. The constructor hands the shown text to
 * the base item and derives from it where the raw message starts and whether it is long; setData()
 * keeps both right when that text is replaced. Other roles, the expanded flag among them, stay in
 * QStandardItem, so the toggle name and accessible text follow that flag.
 */
#include "Views/Chat/chatmessageitem.h"

#include <QCoreApplication>
#include <chrono>

#include "Entities/timeparse.h"
#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/chatmessagetext.h"

using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::TimeParse;

namespace {

const QString& DirectionText(bool sent) {
    static const QString kSentText = QLatin1String(ChatMessageDelegate::kSent);
    static const QString kReceivedText = QLatin1String(ChatMessageDelegate::kReceived);
    return sent ? kSentText : kReceivedText;
}

}  // namespace

ChatMessageItem::ChatMessageItem(const tavero::orv::entities::chat::ChatMessage& message,
                                 const QString& author)
    : QStandardItem(QString::fromStdString(message.displayText)),
      author_(message.itSent ? QString() : author),
      moment_(message.moment.time_since_epoch().count()),
      sent_(message.itSent) {
    const std::string& shown = message.displayText;
    const std::string& raw = message.message;
    const std::size_t prefix = shown.size() >= raw.size() ? shown.size() - raw.size() : 0;
    // Offsets here are UTF-8 bytes: "10:15\nHello" with raw "Hello" gives prefix 11 - 5 = 6. The
    // prefix is then measured again in UTF-16 units, since one accented letter can take two bytes
    // but one QChar. An empty raw message leaves rawStart_ at -1.
    if (!raw.empty() && shown.size() >= raw.size() && shown.compare(prefix, raw.size(), raw) == 0) {
        // The time line before it is short: only that is converted again.
        const qsizetype start = QString::fromUtf8(shown.data(), static_cast<qsizetype>(prefix)).size();
        if (start <= text().size()) {
            rawStart_ = start;
        }
    }
    if (rawStart_ < 0) {
        rawText_ = QString::fromStdString(raw);
    }
    // Set here because the base constructor cannot reach this class's setData().
    isLong_ = IsLongChatMessage(text());
}

bool ChatMessageItem::IsCollapsed() const {
    // An expanded role that was never set reads as false, so a long message starts collapsed.
    return isLong_ && !QStandardItem::data(ChatMessageDelegate::kExpandedRole).toBool();
}

QString ChatMessageItem::RawText() const {
    return rawStart_ >= 0 ? text().mid(rawStart_) : rawText_;
}

// Direction and moment bypass the base storage, so their change signal is sent by hand.
void ChatMessageItem::setData(const QVariant& value, int role) {
    switch (role) {
        case ChatMessageDelegate::kDirectionRole:
            sent_ = value.toString() == QLatin1String(ChatMessageDelegate::kSent);
            emitDataChanged();
            return;
        case ChatMessageDelegate::kMomentRole:
            moment_ = value.toLongLong();
            emitDataChanged();
            return;
        case Qt::DisplayRole:
        case Qt::EditRole:
            // The message stays what it was when the time line before it comes or goes.
            if (rawStart_ >= 0) {
                // Must run before rawStart_ is reset and before the base replaces the text it is
                // cut from.
                rawText_ = RawText();
                rawStart_ = -1;
            }
            // Updated before the base call, whose change signal may make views read kLongRole at
            // once.
            isLong_ = IsLongChatMessage(value.toString());
            break;
        default:
            break;
    }
    QStandardItem::setData(value, role);
}

QVariant ChatMessageItem::data(int role) const {
    switch (role) {
        case ChatMessageDelegate::kDirectionRole:
            return DirectionText(sent_);
        case ChatMessageDelegate::kMomentRole:
            return QVariant::fromValue<qint64>(moment_);
        case kTimeTextRole:
            return QString::fromStdString(
                TimeParse::TimeToString(ChatTimePoint(std::chrono::microseconds(moment_))));
        case ChatMessageDelegate::kLongRole:
            return isLong_;
        case kToggleNameRole:
            if (!isLong_) {
                return QString();
            }
            return IsCollapsed() ? QCoreApplication::translate("ChatMessageDelegate", "ShowMore")
                                 : QCoreApplication::translate("ChatMessageDelegate", "ShowLess");
        case Qt::AccessibleTextRole: {
            const QString author = author_.isEmpty() && sent_
                                       ? QCoreApplication::translate("ChatMessageDelegate", "You")
                                       : author_;
            const QString time = data(kTimeTextRole).toString();
            // A row rebuilt from the store keeps its shown text only: the time line is read apart.
            QString text = RawText();
            if (text.isEmpty()) {
                text = QStandardItem::data(Qt::DisplayRole).toString();
                if (text.startsWith(time + QLatin1Char('\n'))) {
                    text.remove(0, time.size() + 1);
                }
            }
            QString pattern = QCoreApplication::translate("ChatMessageDelegate", "MessageAccessibleName");
            // Without a translation, translate() returns the key itself, which has no
            // placeholders.
            if (!pattern.contains(QLatin1String("%3"))) {
                // No catalogue: the parts as they are.
                pattern = QStringLiteral("%1, %2: %3");
            }
            // The several-argument arg() substitutes in one pass, so a "%1" typed in a message
            // stays as written.
            return pattern.arg(author, time, ChatMessagePlainText(text, IsCollapsed()));
        }
        default:
            return QStandardItem::data(role);
    }
}
