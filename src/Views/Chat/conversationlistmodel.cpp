/*
 * Keeps conversations in a vector that only grows, and a map from key to row number; since rows
 * are never removed or moved, the numbers in the map stay right. UpdateLastMessage and SetUnread
 * write the row first and then go through Changed, which widens one range of changed rows and
 * either reports it through TellChanges or leaves that to the timer. Texts that depend on the last
 * message are built in data() on request.
 */
#include "Views/Chat/conversationlistmodel.h"

#include <utility>

#include "Entities/timeparse.h"
#include "Services/chatkey.h"
#include "Views/Chat/buildinitials.h"
#include "Views/Chat/chatmessagetext.h"
#include "Views/Chat/chattextbounds.h"

using tavero::orv::entities::TimeParse;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::services::NormalizeChatKey;

namespace {

// The shortest time between two repaints of changed rows while messages keep arriving.
constexpr qint64 kRefreshPauseMs = 100;
// What a row shows as its time until it has taken a message.
const char* const kNoMomentText = "12:00 a.m.";

// One line of plain text: the few tags a message may carry are not shown, nor its line breaks.
QString OneLine(const std::string& text) {
    // The cut comes first, so the conversion gets at most 256 characters and an ellipsis, however
    // long the message is.
    QString line = ChatMessagePlainText(BoundedText(QString::fromStdString(text)));
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return line;
}

}  // namespace

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &ConversationListModel::TellChanges);
}

ConversationListModel::~ConversationListModel() = default;

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

std::string ConversationListModel::KeyOf(const std::string& userId, const std::string& tenant) {
    // The normalised halves hold no byte 0 of their own only by chance: the length keeps them apart.
    std::string normalizedUser = NormalizeChatKey(userId);
    // Users and tenants that join to the same letters get different keys: if normalising leaves
    // them as they are, "ab" with "c" gives "2:abc" and "a" with "bc" gives "1:abc".
    std::string key = std::to_string(normalizedUser.size());
    key += ':';
    key += normalizedUser;
    key += NormalizeChatKey(tenant);
    return key;
}

int ConversationListModel::RowOf(const std::string& userId, const std::string& tenant) const {
    const auto found = index_.find(KeyOf(userId, tenant));
    return found == index_.end() ? -1 : found->second;
}

// The initials come from the whole upper-cased name, not the cut one. A key that is already in the
// index keeps its earlier row there, since emplace does not overwrite, and RowOf goes on finding
// that one.
int ConversationListModel::Append(const Conversation& conversation) {
    const int row = static_cast<int>(rows_.size());
    Row added;
    added.conversation = conversation;
    const QString upperName = QString::fromStdString(conversation.userName).toUpper();
    added.name = BoundedText(upperName);
    added.initials = QString::fromStdString(BuildInitials(upperName.toStdString()));
    // The view must hear of the insertion before rows_ grows, and rowCount() must already give the
    // new count at endInsertRows().
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back(std::move(added));
    index_.emplace(KeyOf(conversation.userId, conversation.tenant), row);
    endInsertRows();
    return row;
}

// The index is left alone, so the newer conversation must have the key the row was added under. A
// row out of range throws from at().
void ConversationListModel::UpdateLastMessage(int row, const Conversation& conversation) {
    Row& target = rows_.at(static_cast<std::size_t>(row));
    target.conversation = conversation;
    target.updated = true;
    Changed(row);
}

void ConversationListModel::SetUnread(int row, bool unread) {
    Row& target = rows_.at(static_cast<std::size_t>(row));
    if (target.unread == unread) {
        return;
    }
    target.unread = unread;
    Changed(row);
}

const Conversation& ConversationListModel::ConversationAt(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).conversation;
}

bool ConversationListModel::IsUnread(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).unread;
}

// Changes to rows 7 and then 3 become the range 3 to 7, and the unchanged rows between are
// reported too. If 30 ms have passed since the last report, the timer waits the other 70; a change
// during that wait only widens the range.
void ConversationListModel::Changed(int row) {
    firstChanged_ = firstChanged_ < 0 ? row : qMin(firstChanged_, row);
    lastChanged_ = qMax(lastChanged_, row);
    if (refreshTimer_.isActive()) {
        return;
    }
    if (!sinceRefresh_.isValid() || sinceRefresh_.elapsed() >= kRefreshPauseMs) {
        TellChanges();
        return;
    }
    refreshTimer_.start(static_cast<int>(kRefreshPauseMs - sinceRefresh_.elapsed()));
}

void ConversationListModel::TellChanges() {
    if (firstChanged_ < 0) {
        return;
    }
    const int first = firstChanged_;
    const int last = lastChanged_;
    // Cleared before the signal, so a change made by a slot starts a new range instead of being
    // lost.
    firstChanged_ = -1;
    lastChanged_ = -1;
    sinceRefresh_.start();
    Q_EMIT dataChanged(index(first), index(last));
}

QString ConversationListModel::PreviewOf(const Row& row) const {
    const auto& last = row.conversation.lastMessage;
    QString text = OneLine(last.message);
    if (row.updated && last.itSent) {
        text = tr("You") + QStringLiteral(": ") + text;
    }
    return text;
}

QString ConversationListModel::AccessibleTextOf(const Row& row) const {
    QString text = QString::fromStdString(row.conversation.userName).left(kMaxLabelCharacters);
    if (row.unread) {
        text += QStringLiteral(", ") + tr("UnreadAccessibleText");
    }
    if (row.updated) {
        QString pattern = tr("LastMessageTimeAccessibleText");
        // Without a translation tr() gives back the key itself, which has no %1, and arg() would
        // then leave the time out.
        if (!pattern.contains(QLatin1String("%1"))) {
            // No catalogue: the time as it is.
            pattern = QStringLiteral("%1");
        }
        text +=
            QStringLiteral(", ") +
            pattern.arg(QString::fromStdString(TimeParse::TimeToString(row.conversation.lastMessage.moment)));
    }
    return text;
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case kNameRole:
            return row.name;
        case kInitialsRole:
            return row.initials;
        case kPreviewRole:
            return PreviewOf(row);
        case kMomentRole:
            return row.updated
                       ? QString::fromStdString(TimeParse::TimeToString(row.conversation.lastMessage.moment))
                       : QString::fromLatin1(kNoMomentText);
        case kUnreadRole:
            return row.unread;
        case Qt::AccessibleTextRole:
            return AccessibleTextOf(row);
        case kButtonNameRole:
            return tr("SpecialistInformationAccessibleName");
        case kButtonDescriptionRole:
            return tr("SpecialistInformationAccessibleDescription");
        default:
            return {};
    }
}
