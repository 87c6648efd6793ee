#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPoint>
#include <QStandardItemModel>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Entities/Chat/chatmessage.h"
#include "Entities/Chat/conversation.h"
#include "Entities/result.h"

class QCompleter;
class QModelIndex;
class QMouseEvent;
class QTimer;
class ConversationListModel;
class ChatMessageDelegate;
class SpecialistInfoDialog;
class SpecialistModel;
class WaitingSpinnerWidget;

namespace Ui {
class ChatMainWindow;
}

namespace tavero::orv::services {
class AgentSession;
class ConversationRepository;
}  // namespace tavero::orv::services

// The chat with support specialists: its own connection to the agent's chat hub, the run's
// conversations on the left, the open conversation's messages on the right, the specialist search
// on top. Frameless; dragged by its body.
class ChatMainWindow : public QMainWindow {
    Q_OBJECT

public:
    using ChatMessage = tavero::orv::entities::chat::ChatMessage;
    using Conversation = tavero::orv::entities::chat::Conversation;
    using Result = tavero::orv::entities::Result;

    // When the form is built: at once, or when it is first needed (the window is shown, a chat
    // message arrives or any operation below is called). The window starts hidden, so building its
    // form later changes nothing anyone sees; a program that idles in the tray neither waits nor
    // pays memory for it.
    enum class FormBuilding { Now, WhenNeeded };

    // Connects the chat hub on the agent port in the background, and keeps it connected.
    ChatMainWindow(int port, QWidget* parent);
    ChatMainWindow(int port, QWidget* parent, FormBuilding formBuilding);
    ~ChatMainWindow() override;

    // Right edge of the primary screen, centred vertically.
    void SetWindowInitialPosition();

    // The row of that conversation (found through the list's index, not by a walk through the
    // rows), refreshed with its last message; -1 when it has none.
    int ConversationExistsIntoUi(const Conversation& conversation);
    static bool IsSameParticipant(const std::string& userIdA, const std::string& tenantA,
                                  const std::string& userIdB, const std::string& tenantB);
    void AddConversationToUi(const Conversation& conversation);
    void LoadConversationMessages(const Conversation& conversation);

    void BuildSendMessageFromUi();
    void SendMessage(ChatMessage message);
    void OnChatMessageSent(ChatMessage message, const Result& result);
    void SetSendingMessage(bool sending);

    // True once the chat hub (connected in the background) is up, until it is lost.
    bool IsChatHubConnected() const;

    // The open conversation, if any.
    const std::optional<Conversation>& GetCurrentConversation() const { return currentConversation_; }

Q_SIGNALS:
    void UserListUpdated(const std::string& response);
    void ChatConnectionStateChanged(bool isConnected);
    void ChatMessageReceived(tavero::orv::entities::chat::ChatMessage chatMessage);

public Q_SLOTS:
    void on_ClosePushButton_clicked();
    void on_MinimizePushButton_clicked();
    void on_SendMessagePushButton_clicked();
    void on_MessageLineEdit_returnPressed();
    void OnUserSpecialistSelected(const QModelIndex& index);
    void OnChatMessageReceived(tavero::orv::entities::chat::ChatMessage message);
    void OnItemActivated(const QModelIndex& index);
    void OnSearchSpecialistExecuted();
    void OnSearchSpecialistButtonClicked(bool checked = false);
    void OnSpecialistListUpdated(const std::string& response);
    void OnSpecialistInfoRequested(const QString& specialistName);

    // Builds the form and everything that hangs on it now, if it is still waiting; does nothing
    // once built.
    void BuildForm();

    void setVisible(bool visible) override;

    // The conversation list's rows.
    ConversationListModel* Conversations() const { return conversationModel_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // A new row for the conversation, made current; returns its row number.
    int AppendConversationRow(const Conversation& conversation);
    // Where the keyboard starts when the window is shown: the message input when a conversation
    // is open, otherwise the search field.
    void FocusFirstField();
    // Puts the message's row at the place of its moment when its conversation is open, and gives
    // the row after it `nextText` (its mended time line) when set.
    void ShowMessageRow(const ChatMessage& message, const std::optional<std::string>& nextText);
    // Whether the message's record fits what the agent accepts.
    static bool FitsOneRecord(const ChatMessage& message);

    // The specialist search waits for the agent's list after its request was accepted, for as
    // long as a request may wait for its answer; a failure, the time-out or a lost hub ends the
    // wait with a message. Each search has its number, so that only the latest one ends it.
    void OnSpecialistSearchAccepted(std::uint64_t search);
    void OnSpecialistSearchFailed(std::uint64_t search, const std::string& key);
    void OnSpecialistListOverdue();
    void EndSpecialistSearch();
    // The chat hub's session tells this on the UI thread.
    void OnChatHubLost();
    // Shows the window and brings it to the front (see kRaisePauseMs).
    void BringToFront();

    // The time line of a message follows from the message before it in its own conversation,
    // which the store keeps in the order of their moments (see ConversationRepository::StoreMessage).
    std::optional<Conversation> currentConversation_;
    tavero::orv::services::ConversationRepository* repository_;
    // Built when first needed (see FormBuilding).
    std::unique_ptr<Ui::ChatMainWindow> ui_;
    QStandardItemModel chatModel_;
    ConversationListModel* conversationModel_ = nullptr;
    std::unique_ptr<ChatMessageDelegate> messageDelegate_;
    QCompleter* specialistCompleter_ = nullptr;
    SpecialistModel* specialistModel_ = nullptr;
    WaitingSpinnerWidget* spinner_ = nullptr;
    SpecialistInfoDialog* specialistInfoDialog_ = nullptr;
    QTimer* specialistListDeadline_ = nullptr;
    std::uint64_t specialistSearch_ = 0;
    bool waitingForSpecialistList_ = false;
    // The hub's last connection state while the form (and its header) did not exist yet.
    std::optional<bool> connectionStateForHeader_;
    QPoint dragOffset_;
    bool followBottom_ = true;
    QTimer* raiseTimer_ = nullptr;
    QElapsedTimer sinceRaise_;
    // The chat hub: connects in the background, reconnects, and routes what it pushes.
    tavero::orv::services::AgentSession* chatSession_ = nullptr;
};
