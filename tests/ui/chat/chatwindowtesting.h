/*
 * Gives chat tests a way to read a live ChatMainWindow through its own widgets, and a way to build
 * the messages they feed it. The accessors look a child up by object name on every call and keep
 * no pointer, while the row readers go on from there to the view's model and ask it for data by
 * row and role. The message builder stands apart from the window and puts its arguments into the
 * order that ChatMessage takes.
 */
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStringList>
#include <QTcpServer>
#include <chrono>
#include <string>

#include "Entities/Chat/chatmessage.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/conversationlistmodel.h"
#include "Views/Chat/conversationlistview.h"
#include "fakes/freeport.h"
#include "fakes/waitfor.h"

// The chat tests' name for the shared free-port helper.
inline constexpr auto& UnusedPort = UnusedLoopbackPort;

// Read access to what the chat window shows.
class ChatWindowView {
public:
    // Only a reference is kept, so the window must outlive this view.
    explicit ChatWindowView(ChatMainWindow& window) : window_(window) {}

    // findChild gives null when no child has this type and name; the readers below use the result
    // unchecked.
    QListView* ChatList() const { return window_.findChild<QListView*>(QStringLiteral("ChatListView")); }
    ConversationListView* Conversations() const {
        return window_.findChild<ConversationListView*>(QStringLiteral("ConversationListWidget"));
    }
    int ConversationCount() const { return Conversations()->model()->rowCount(); }
    // Gives -1 when no conversation is current, as an invalid index has that row.
    int CurrentConversationRow() const { return Conversations()->currentIndex().row(); }
    QLineEdit* MessageEdit() const {
        return window_.findChild<QLineEdit*>(QStringLiteral("MessageLineEdit"));
    }
    QPushButton* SendButton() const {
        return window_.findChild<QPushButton*>(QStringLiteral("SendMessagePushButton"));
    }
    QLineEdit* SearchEdit() const {
        return window_.findChild<QLineEdit*>(QStringLiteral("SearchSpecialistUser"));
    }

    // The texts of the chat view's rows, and their direction values.
    QStringList Texts() const {
        QStringList texts;
        // The model is read rather than the painted rows, so rows scrolled out of sight count too.
        const auto* model = ChatList()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            texts << model->index(row, 0).data().toString();
        }
        return texts;
    }
    QStringList Directions() const {
        QStringList directions;
        const auto* model = ChatList()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            directions << model->index(row, 0).data(ChatMessageDelegate::kDirectionRole).toString();
        }
        return directions;
    }

    // What a conversation row shows under one of ConversationListModel's roles.
    QString RowText(int row, int role) const {
        return Conversations()->model()->index(row, 0).data(role).toString();
    }
    // Goes through the window for the whole entity, where RowText sees only what a role exposes.
    tavero::orv::entities::chat::Conversation RowConversation(int row) const {
        return window_.Conversations()->ConversationAt(row);
    }

private:
    ChatMainWindow& window_;
};

// A message from a specialist as the agent would push it, at a chosen moment.
inline tavero::orv::entities::chat::ChatMessage Incoming(const std::string& text, const std::string& userId,
                                                         const std::string& tenant,
                                                         tavero::orv::entities::ChatTimePoint moment,
                                                         const std::string& userName = "Zaz Zevir") {
    return tavero::orv::entities::chat::ChatMessage(text, userId, userName, tenant, moment, false);
}
