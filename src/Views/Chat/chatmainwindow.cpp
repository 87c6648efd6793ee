/*
 * Runs the chat window by joining a background session with the agent's chat hub to a form of
 * conversation rows, message rows and a specialist search. What the session pushes passes through
 * the window's own signals to its slots. Received messages and sent ones the agent has accepted go
 * into the conversation repository first, and the rows are then refreshed from what it returns.
 * currentConversation_ decides which messages are shown and who receives typed text. The session
 * may run long before the form exists, so entry points that need ui_ call BuildForm or check for
 * null.
 */
#include "Views/Chat/chatmainwindow.h"

#include <spdlog/spdlog.h>

#include <QAbstractProxyModel>
#include <QCompleter>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItem>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/hubtype.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Entities/Chat/specialistlist.h"
#include "Entities/Chat/specialistsearchrequest.h"
#include "Entities/Chat/userchat.h"
#include "Services/agentsession.h"
#include "Services/chatkey.h"
#include "Services/conversationrepository.h"
#include "Views/Chat/chatheaderwidget.h"
#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/chatmessageitem.h"
#include "Views/Chat/chatmessagelistview.h"
#include "Views/Chat/conversationitemdelegate.h"
#include "Views/Chat/conversationlistmodel.h"
#include "Views/Chat/conversationlistview.h"
#include "Views/Chat/specialistinfodialog.h"
#include "Views/Chat/specialistmodel.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "Views/waitingspinnerwidget.h"
#include "applicationconstants.h"
#include "ui_chatmainwindow.h"

using nlohmann::json;
using tavero::orv::communication::CurrentAgentTimeouts;
using tavero::orv::communication::HubType;
using tavero::orv::communication::RequestFailure;
using tavero::orv::communication::RequestFitsOneRecord;
using tavero::orv::entities::ChatNow;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::entities::chat::ParseSpecialistList;
using tavero::orv::entities::chat::SpecialistSearchRequest;
using tavero::orv::entities::chat::UserChat;
using tavero::orv::services::AgentReply;
using tavero::orv::services::AgentSession;
using tavero::orv::services::ChatKeysMatch;
using tavero::orv::services::ConversationRepository;

namespace {

constexpr int kSendChatMessageTypeCode = tavero::orv::communication::typecode::kSendChatMessage;
constexpr int kSpecialistSearchTypeCode = tavero::orv::communication::typecode::kSearchSpecialists;
// The shortest time between two raises of the window while messages keep arriving.
constexpr qint64 kRaisePauseMs = 100;

// Writes compact JSON on one line. The strict handler throws on text that is not valid UTF-8
// instead of replacing it, so callers must catch; nothing altered is ever sent silently.
std::string DumpStrict(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

// Shown when a message is too long for one record to the agent.
constexpr const char* kMessageTooLongKey = "ErrorChatMessageTooLong";

}  // namespace

ChatMainWindow::ChatMainWindow(int port, QWidget* parent) : ChatMainWindow(port, parent, FormBuilding::Now) {}

ChatMainWindow::ChatMainWindow(int port, QWidget* parent, FormBuilding formBuilding)
    : QMainWindow(parent), repository_(&ConversationRepository::Instance()) {
    // Registered so that these types can also be carried by queued signal connections, which copy
    // their arguments by meta type.
    qRegisterMetaType<ChatMessage>();
    qRegisterMetaType<std::string>("std::string");
    // The model is made here and not in BuildForm, so Conversations() returns a usable model even
    // while the form is still waiting.
    conversationModel_ = new ConversationListModel(this);
    specialistListDeadline_ = new QTimer(this);
    specialistListDeadline_->setSingleShot(true);
    connect(specialistListDeadline_, &QTimer::timeout, this, &ChatMainWindow::OnSpecialistListOverdue);

    if (formBuilding == FormBuilding::Now) {
        BuildForm();
    }

    connect(this, &ChatMainWindow::ChatMessageReceived, this, &ChatMainWindow::OnChatMessageReceived);
    // Through the window, which exists from the start: the header only once the form does.
    connect(this, &ChatMainWindow::ChatConnectionStateChanged, this, [this](bool isConnected) {
        if (ui_ == nullptr) {
            // Only the latest state is kept: after true and then false, BuildForm hands the header
            // false alone.
            connectionStateForHeader_ = isConnected;
            return;
        }
        ui_->ChatMainHeaderWidget->OnChatConnectionStateChanged(isConnected);
    });
    connect(this, &ChatMainWindow::UserListUpdated, this, &ChatMainWindow::OnSpecialistListUpdated);

    // Whether the agent is there now or only later (or goes and comes back), the hub is opened
    // in the background and again after every loss; a send or search meanwhile is refused.
    chatSession_ = new AgentSession(HubType::Chat, static_cast<std::uint16_t>(port), this);
    // The session's signals are passed on to signals of this window, so other listeners can
    // connect to the window without knowing the session. The slots above hang on those same
    // signals.
    connect(chatSession_, &AgentSession::ChatMessageReceived, this, &ChatMainWindow::ChatMessageReceived);
    connect(chatSession_, &AgentSession::SpecialistListReceived, this, &ChatMainWindow::UserListUpdated);
    connect(chatSession_, &AgentSession::ChatConnectionStateChanged, this,
            &ChatMainWindow::ChatConnectionStateChanged);
    connect(chatSession_, &AgentSession::Lost, this, &ChatMainWindow::OnChatHubLost);
    // Started last, when every connection above is in place, so nothing the session tells early is
    // missed.
    chatSession_->Start();
}

void ChatMainWindow::BuildForm() {
    // Many entry points call this without asking whether the form exists, so every call after the
    // first must return here before it creates or connects anything twice.
    if (ui_ != nullptr) {
        return;
    }
    // Set before the rest is built: SetWindowInitialPosition below calls BuildForm itself and
    // returns from that inner call because ui_ is no longer null.
    ui_ = std::make_unique<Ui::ChatMainWindow>();
    ui_->setupUi(this);
    // Changing window flags hides a window that is already visible, so this belongs before the
    // first show; setVisible builds the form before it shows anything.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);
    SetWindowInitialPosition();

    spinner_ = new WaitingSpinnerWidget(this, true, true);
    ui_->ChatListView->setResizeMode(QListView::Adjust);
    ui_->ChatListView->setWordWrap(true);
    ui_->ChatListView->setModel(&chatModel_);
    // A view does not own its delegate, so this one is held by messageDelegate_. The conversation
    // list's delegate below has the list as its parent instead.
    messageDelegate_ = std::make_unique<ChatMessageDelegate>(nullptr);
    ui_->ChatListView->setItemDelegate(messageDelegate_.get());
    // Rows of a long conversation get their exact height a little after they are shown, and the
    // view lays out again each time: a view that was at the bottom stays at the bottom.
    QScrollBar* scrollBar = ui_->ChatListView->verticalScrollBar();
    // Growth of the range alone does not change the value, so the flag keeps what was true before
    // it. At 300 of 300 the flag is true, and a new maximum of 340 moves the view to 340; after
    // the user scrolls to 200 it is false and the view stays there.
    connect(scrollBar, &QScrollBar::valueChanged, this,
            [this, scrollBar](int value) { followBottom_ = value == scrollBar->maximum(); });
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        if (followBottom_) {
            scrollBar->setValue(maximum);
        }
    });

    specialistModel_ = new SpecialistModel(this);
    specialistCompleter_ = new QCompleter(this);
    // Tells the completer that it may search a sorted list instead of looking at each row. The
    // names in specialistModel_ must therefore be in case-insensitive order, or matches are
    // missed.
    specialistCompleter_->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    specialistCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
    specialistCompleter_->setWrapAround(false);
    specialistCompleter_->setMaxVisibleItems(20);
    specialistCompleter_->setModel(specialistModel_);
    ui_->SearchSpecialistUser->setCompleter(specialistCompleter_);
    connect(ui_->SearchSpecialistUser, &QLineEdit::returnPressed, this,
            &ChatMainWindow::OnSearchSpecialistExecuted);
    connect(ui_->SearchSpecialistButton, &QPushButton::clicked, this,
            &ChatMainWindow::OnSearchSpecialistButtonClicked);
    // The index delivered here belongs to the completer's filtered model, not to specialistModel_;
    // the slot maps it back.
    connect(specialistCompleter_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            &ChatMainWindow::OnUserSpecialistSelected);
    ConversationListView* conversationList = ui_->ConversationListWidget;
    conversationList->setModel(conversationModel_);
    conversationList->setItemDelegate(new ConversationItemDelegate(conversationList));
    conversationList->SetButtonRoles(ConversationListModel::kButtonNameRole,
                                     ConversationListModel::kButtonDescriptionRole);
    connect(conversationList, &ConversationListView::OpenRequested, this,
            [this](int row) { OnItemActivated(conversationModel_->index(row)); });
    connect(conversationList, &ConversationListView::InfoRequested, this, [this](int row) {
        OnSpecialistInfoRequested(QString::fromStdString(conversationModel_->ConversationAt(row).userName));
    });
    // Replays the state that arrived before the header existed, then drops it, since later changes
    // go straight to the header.
    if (connectionStateForHeader_) {
        ui_->ChatMainHeaderWidget->OnChatConnectionStateChanged(*connectionStateForHeader_);
        connectionStateForHeader_.reset();
    }
}

void ChatMainWindow::setVisible(bool visible) {
    // Read before the base call, after which isVisible() would already be true. Showing a window
    // that is visible already, as BringToFront does for each message, thus leaves the keyboard
    // focus where the user has it.
    const bool showing = visible && !isVisible();
    if (visible) {
        BuildForm();
    }
    QMainWindow::setVisible(visible);
    if (showing) {
        FocusFirstField();
    }
}

void ChatMainWindow::FocusFirstField() {
    // The input line is disabled while a message is on its way and could not take the focus then,
    // so the search field gets it. The form must be built before this is called.
    if (currentConversation_ && ui_->MessageLineEdit->isEnabled()) {
        ui_->MessageLineEdit->setFocus(Qt::OtherFocusReason);
    } else {
        ui_->SearchSpecialistUser->setFocus(Qt::OtherFocusReason);
    }
}

// As a child of the window the session would otherwise be deleted by the QObject base, after ui_
// and the other members are gone, and could still call into them.
ChatMainWindow::~ChatMainWindow() {
    // Ends a reconnect in progress and stops the hub (joining its threads) before anything else
    // goes; the answers still owed to this window are dropped with it.
    delete chatSession_;
    // IsChatHubConnected reads null as not connected.
    chatSession_ = nullptr;
}

void ChatMainWindow::OnChatHubLost() {
    if (waitingForSpecialistList_) {
        // The list cannot come on a connection that is gone. Told after this call returns.
        spdlog::error("Error sending user list request: {}", "chat hub lost");
        // The number is captured now, not read when the call runs. If search 4 was lost and the
        // user starts search 5 before the queued call arrives, the failure of 4 no longer matches
        // and is ignored.
        QMetaObject::invokeMethod(
            this,
            [this, search = specialistSearch_] { OnSpecialistSearchFailed(search, kAgentConnectionLostKey); },
            Qt::QueuedConnection);
    }
    // What is sent meanwhile fails at once with the lost-connection key. Nobody can be reached until the
    // agent is back; its greeting on the new connection tells the chat state again.
    if (ui_ == nullptr) {
        connectionStateForHeader_ = false;
        return;
    }
    ui_->ChatMainHeaderWidget->OnChatConnectionStateChanged(false);
}

bool ChatMainWindow::IsChatHubConnected() const {
    // Connected as the window knows it: once the session has told of the connection.
    return chatSession_ != nullptr && chatSession_->HasBeenConnected() && chatSession_->IsConnected();
}

void ChatMainWindow::SetWindowInitialPosition() {
    // The frame size used below is meaningful only once setupUi has given the window its size.
    BuildForm();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QSize available = screen->availableSize();
    const QSize frame = frameSize();
    // On an available area of 1920 by 1040 a frame of 900 by 700 gets x = 1020 and y = 520 - 350 =
    // 170. A frame larger than the area would give negative values, which become 0 so that the top
    // left corner stays reachable.
    int x = available.width() - frame.width();
    int y = available.height() / 2 - frame.height() / 2;
    if (x <= 0) {
        x = 0;
    }
    if (y <= 0) {
        y = 0;
    }
    move(x, y);
}

// ---- Conversation list and chat view ----

bool ChatMainWindow::IsSameParticipant(const std::string& userIdA, const std::string& tenantA,
                                       const std::string& userIdB, const std::string& tenantB) {
    // Both keys must match: the same user id under another tenant is another participant.
    return ChatKeysMatch(userIdA, userIdB) && ChatKeysMatch(tenantA, tenantB);
}

int ChatMainWindow::ConversationExistsIntoUi(const Conversation& conversation) {
    BuildForm();
    const int row = conversationModel_->RowOf(conversation.userId, conversation.tenant);
    if (row >= 0) {
        conversationModel_->UpdateLastMessage(row, conversation);
    }
    return row;
}

void ChatMainWindow::AddConversationToUi(const Conversation& conversation) {
    BuildForm();
    // The check also refreshes the row it finds, so adding a conversation that is already listed
    // updates it and makes no second row.
    if (ConversationExistsIntoUi(conversation) >= 0) {
        return;
    }
    AppendConversationRow(conversation);
}

// Does not look for an existing row; callers must have found that there is none, as both do
// through ConversationExistsIntoUi.
int ChatMainWindow::AppendConversationRow(const Conversation& conversation) {
    const int row = conversationModel_->Append(conversation);
    ConversationListView* list = ui_->ConversationListWidget;
    const QModelIndex index = conversationModel_->index(row);
    list->setCurrentIndex(index);
    list->scrollTo(index);
    return row;
}

void ChatMainWindow::OnItemActivated(const QModelIndex& index) {
    BuildForm();
    spdlog::info("On item activated");
    // The row number is used directly in conversationModel_, so an index from another model would
    // open the wrong conversation.
    if (!index.isValid() || index.model() != conversationModel_) {
        spdlog::warn("OnItemActivated called with null item");
        return;
    }
    LoadConversationMessages(conversationModel_->ConversationAt(index.row()));
}

namespace {

// The returned item has no owner until it is put into chatModel_, which then deletes it. An empty
// author falls back to the name carried by the message.
QStandardItem* MessageRow(const tavero::orv::entities::chat::ChatMessage& message,
                          const std::string& author) {
    return new ChatMessageItem(message, QString::fromStdString(author.empty() ? message.userName : author));
}

}  // namespace

void ChatMainWindow::LoadConversationMessages(const Conversation& conversation) {
    BuildForm();
    // Set before anything is loaded: the loop below takes the participant from it, and
    // ShowMessageRow compares later messages with it.
    currentConversation_ = conversation;
    spdlog::info("Selected conversation: {}, {}", conversation.userId, conversation.tenant);
    if (const int row = conversationModel_->RowOf(conversation.userId, conversation.tenant); row >= 0) {
        conversationModel_->SetUnread(row, false);
    }
    const auto entries = repository_->GetMessages(conversation);
    // The view is rebuilt from the repository each time, so a message that was never stored there
    // is gone after a conversation is reopened.
    chatModel_.clear();
    spdlog::info("Messages count: {}", entries.size());

    // All rows go in at once: one insertion for the view to lay out instead of one per message.
    QList<QStandardItem*> rows;
    rows.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& entry : entries) {
        ChatMessage message;
        // An entry supplies the texts, moment and direction; the participant's keys and name are
        // the same for all rows and come from the open conversation.
        message.displayText = entry.text;
        message.message = entry.message;
        message.userId = currentConversation_->userId;
        message.userName = currentConversation_->userName;
        message.tenant = currentConversation_->tenant;
        message.moment = entry.moment;
        message.itSent = entry.itSent;
        rows.append(MessageRow(message, currentConversation_->userName));
    }
    if (!rows.isEmpty()) {
        chatModel_.invisibleRootItem()->appendRows(rows);
        ui_->ChatListView->scrollToBottom();
    }
}

void ChatMainWindow::ShowMessageRow(const ChatMessage& message, const std::optional<std::string>& nextText) {
    // Callers need not check whether the conversation is open: a message for another one is left
    // to the repository and appears when that conversation is loaded.
    if (!currentConversation_ ||
        !IsSameParticipant(currentConversation_->userId, currentConversation_->tenant, message.userId,
                           message.tenant)) {
        return;
    }
    // Rows stand in the order of their moments; a message goes after those of the same moment.
    const qint64 moment = message.moment.time_since_epoch().count();
    int low = 0;
    int high = chatModel_.rowCount();
    // Halves the range to find the first row later than the message, which works only while the
    // rows stay sorted. With rows at 10, 20, 20, 30 and a new 20, middle 2 holds 20 and low
    // becomes 3; middle 3 holds 30 and high becomes 3; the row goes in at 3, behind its equals.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (chatModel_.item(middle)->data(ChatMessageDelegate::kMomentRole).toLongLong() <= moment) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == chatModel_.rowCount()) {
        chatModel_.appendRow(MessageRow(message, currentConversation_->userName));
    } else {
        chatModel_.insertRow(low, MessageRow(message, currentConversation_->userName));
    }
    // The new row now stands at low, so the one it pushed down is at low + 1. A message placed
    // last has no row after it, and nothing is changed.
    if (nextText && low + 1 < chatModel_.rowCount()) {
        chatModel_.item(low + 1)->setText(QString::fromStdString(*nextText));
    }
    // Cheap: the view lays new rows out on its own schedule, and follows the bottom when it gets there.
    ui_->ChatListView->scrollToBottom();
}

// ---- Message flow ----

void ChatMainWindow::OnChatMessageReceived(ChatMessage message) {
    // The message is stored first, because the stored result brings both the refreshed
    // conversation for the list row and the mended text for the row after the message.
    BuildForm();
    const auto stored = repository_->StoreMessage(message);
    int row = ConversationExistsIntoUi(stored.conversation);
    if (row < 0) {
        // A row made for a message shows that message's time, as every refreshed row does.
        row = AppendConversationRow(stored.conversation);
        conversationModel_->UpdateLastMessage(row, stored.conversation);
    }
    // A message of the open conversation is shown (and the window brought up) at once; any other
    // waits in its row until that conversation is opened.
    if (!currentConversation_ ||
        !IsSameParticipant(currentConversation_->userId, currentConversation_->tenant, message.userId,
                           message.tenant)) {
        // Cleared again by LoadConversationMessages when the conversation is opened.
        conversationModel_->SetUnread(row, true);
    }
    ShowMessageRow(message, stored.nextText);
    BringToFront();
}

void ChatMainWindow::BringToFront() {
    // Also brings back a hidden or minimized window, which raise() alone would not do.
    showNormal();
    // Each raise is a request to the window system; while messages keep arriving one raise after
    // a pause does what one per message would.
    if (raiseTimer_ == nullptr) {
        raiseTimer_ = new QTimer(this);
        raiseTimer_->setSingleShot(true);
        connect(raiseTimer_, &QTimer::timeout, this, [this] {
            raise();
            sinceRaise_.start();
        });
    }
    // A raise is already due and will serve this message too. After a raise at 0 ms, a message at
    // 30 ms starts the timer for 70 ms, one at 60 ms returns here, and the single raise follows at
    // about 100 ms.
    if (raiseTimer_->isActive()) {
        return;
    }
    // The clock is invalid until the first raise, so the first message, like one after a long
    // enough pause, raises the window without delay.
    if (!sinceRaise_.isValid() || sinceRaise_.elapsed() >= kRaisePauseMs) {
        raise();
        sinceRaise_.start();
        return;
    }
    raiseTimer_->start(static_cast<int>(kRaisePauseMs - sinceRaise_.elapsed()));
}

// setupUi connects this slot by its name, as it does the other on_ slots here. Renaming the widget
// in the form or the slot breaks the link without a compile error.
void ChatMainWindow::on_SendMessagePushButton_clicked() {
    BuildForm();
    BuildSendMessageFromUi();
}

void ChatMainWindow::on_MessageLineEdit_returnPressed() {
    BuildForm();
    BuildSendMessageFromUi();
}

void ChatMainWindow::BuildSendMessageFromUi() {
    BuildForm();
    std::string text = ui_->MessageLineEdit->text().toStdString();
    if (text.empty()) {
        return;
    }
    if (!currentConversation_) {
        AppMessageDialog::Open(QStringLiteral("ErrorSelectedConversation"), this);
        return;
    }
    // The moment is taken here, before the request goes out, and later decides the message's place
    // among the rows.
    ChatMessage message(std::move(text), currentConversation_->userId, currentConversation_->userName,
                        currentConversation_->tenant, ChatNow(), true);
    if (!FitsOneRecord(message)) {
        // The agent's hub drops the connection on a longer record; the text stays to be shortened.
        spdlog::warn("Chat message too long to send: {} characters", ui_->MessageLineEdit->text().size());
        AppMessageDialog::Open(QString::fromLatin1(kMessageTooLongKey), this);
        return;
    }
    // Must come before SendMessage, which on an early failure calls OnChatMessageSent before it
    // returns. In the other order the input line would be disabled after that call had enabled it,
    // and would stay so.
    SetSendingMessage(true);
    SendMessage(std::move(message));
}

bool ChatMainWindow::FitsOneRecord(const ChatMessage& message) {
    try {
        // Measures the same type code and the same text that SendMessage puts into its request; a
        // change to one must be made to the other, or the check no longer tells what is sent.
        return RequestFitsOneRecord(kSendChatMessageTypeCode, DumpStrict(message.serialize()));
    } catch (const std::exception&) {
        // Not text that can be sent at all; the send reports it.
        return true;
    }
}

// Each way out leads to OnChatMessageSent, directly when the message cannot be requested and
// otherwise from the reply, because that is where the input line is enabled again.
void ChatMainWindow::SendMessage(ChatMessage message) {
    BuildForm();
    if (!chatSession_->HasBeenConnected()) {
        // The hub could not be opened when the window was built: nothing can reach the agent.
        spdlog::error("Error sending chat message: {}", "no chat connection");
        OnChatMessageSent(std::move(message), Result::Failure("ErrorChatConnection"));
        return;
    }
    std::string body;
    try {
        body = DumpStrict(message.serialize());
    } catch (const std::exception& error) {
        spdlog::error("Error sending chat message: {}", error.what());
        OnChatMessageSent(std::move(message), Result{});
        return;
    }
    // The window goes on taking input meanwhile; only the input line waits for this answer.
    chatSession_->Request(kSendChatMessageTypeCode, std::move(body), this,
                          [this, message = std::move(message)](const AgentReply& reply) {
                              Result result;
                              // A reply can succeed as a request and still carry a refusal;
                              // OnChatMessageSent therefore looks at result.success.
                              if (reply.succeeded()) {
                                  result = reply.result() ? *reply.result()
                                                          : Result::FromAnswer(reply.completion());
                              } else {
                                  spdlog::error("Error sending chat message: {}", reply.errorText());
                                  if (reply.failure() == RequestFailure::ConnectionLost) {
                                      result.message = kAgentConnectionLostKey;
                                  }
                              }
                              OnChatMessageSent(message, result);
                          });
}

void ChatMainWindow::OnChatMessageSent(ChatMessage message, const Result& result) {
    BuildForm();
    SetSendingMessage(false);
    if (!result.success) {
        spdlog::warn("Chat message was not sent: {}", result.message);
        AppMessageDialog::Open(result.message.empty() ? QStringLiteral("ApplicationFailed")
                                                      : QString::fromStdString(result.message),
                               this);
        // Leaves the typed text in place so that it can be sent again. Nothing has been stored, so
        // a message that failed never appears in the conversation.
        return;
    }
    // Stored at its moment, when it was typed: before whatever was received while it was on its way.
    const auto stored = repository_->StoreMessage(message);
    // The user may have opened another conversation while waiting. The message keeps its own
    // participant, so it is stored under the right one and shown only if that one is still open.
    ShowMessageRow(message, stored.nextText);
    ConversationExistsIntoUi(stored.conversation);
    ui_->MessageLineEdit->clear();
}

void ChatMainWindow::SetSendingMessage(bool sending) {
    BuildForm();
    ui_->MessageLineEdit->setEnabled(!sending);
    ui_->SendMessagePushButton->setEnabled(!sending);
    // A disabled widget loses the focus and cannot take it back, so it is given back here, after
    // the line is enabled.
    if (!sending) {
        ui_->MessageLineEdit->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Specialist search and information ----

void ChatMainWindow::OnSearchSpecialistButtonClicked(bool) {
    BuildForm();
    OnSearchSpecialistExecuted();
}

void ChatMainWindow::OnSearchSpecialistExecuted() {
    BuildForm();
    if (!chatSession_->HasBeenConnected()) {
        spdlog::error("Error sending user list request: {}", "no chat connection");
        AppMessageDialog::Open(QStringLiteral("ErrorChatConnection"), this);
        ui_->SearchSpecialistUser->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        SpecialistSearchRequest request;
        request.search = ui_->SearchSpecialistUser->text().toStdString();
        std::string body = DumpStrict(json(request));
        spinner_->start();
        // The number ties answers to their search: a reply to search 1 that arrives once search 2
        // has begun finds 2 in specialistSearch_ and is ignored. Number and flag are both set
        // before the request goes out.
        const std::uint64_t search = ++specialistSearch_;
        waitingForSpecialistList_ = true;
        // A deadline still running for an earlier search would otherwise end this one too soon.
        specialistListDeadline_->stop();
        chatSession_->Request(
            kSpecialistSearchTypeCode, std::move(body), this, [this, search](const AgentReply& reply) {
                if (!reply.succeeded()) {
                    spdlog::error("Error sending user list request: {}", reply.errorText());
                    OnSpecialistSearchFailed(search, reply.failure() == RequestFailure::ConnectionLost
                                                         ? std::string(kAgentConnectionLostKey)
                                                         : std::string("ApplicationFailed"));
                    return;
                }
                const Result result =
                    reply.result() ? *reply.result() : Result::FromAnswer(reply.completion());
                // Acceptance does not end the search: the spinner goes on until the list arrives,
                // the deadline passes or the hub is lost.
                if (result.success) {
                    OnSpecialistSearchAccepted(search);
                    return;
                }
                spdlog::warn("Specialist search was not accepted: {}", result.message);
                OnSpecialistSearchFailed(search,
                                         result.message.empty() ? "ApplicationFailed" : result.message);
            });
    } catch (const std::exception& error) {
        spdlog::error("Error sending user list request: {}", error.what());
        EndSpecialistSearch();
        AppMessageDialog::Open(QStringLiteral("ApplicationFailed"), this);
    }
    ui_->SearchSpecialistUser->setFocus(Qt::OtherFocusReason);
}

void ChatMainWindow::OnSpecialistSearchAccepted(std::uint64_t search) {
    // The list may come before the acceptance. The wait is over then, and starting the deadline
    // would serve nothing.
    if (!waitingForSpecialistList_ || search != specialistSearch_) {
        return;
    }
    // The list comes as a message of its own; an agent that never sends it must not keep the
    // window disabled.
    spdlog::info("Specialist search accepted; waiting for the list");
    specialistListDeadline_->start(std::chrono::seconds(CurrentAgentTimeouts().requestSeconds));
}

void ChatMainWindow::OnSpecialistSearchFailed(std::uint64_t search, const std::string& key) {
    if (!waitingForSpecialistList_ || search != specialistSearch_) {
        // That search has ended already (its list came, or its failure was told).
        return;
    }
    // Ends the wait before the dialog opens. A lost hub can be reported by both OnChatHubLost and
    // the failed request; the second report finds no wait, so the user sees one message.
    EndSpecialistSearch();
    AppMessageDialog::Open(QString::fromStdString(key), this);
}

void ChatMainWindow::OnSpecialistListOverdue() {
    // No number is needed here, because each new search stops the timer before it sends its
    // request.
    if (!waitingForSpecialistList_) {
        return;
    }
    spdlog::error("Error sending user list request: {}", "no specialist list within the request time-out");
    EndSpecialistSearch();
    AppMessageDialog::Open(QStringLiteral("ApplicationFailed"), this);
}

// Leaves the search number as it is; the cleared flag is enough to make late answers to this
// search be ignored.
void ChatMainWindow::EndSpecialistSearch() {
    waitingForSpecialistList_ = false;
    specialistListDeadline_->stop();
    spinner_->stop();
}

void ChatMainWindow::OnSpecialistListUpdated(const std::string& response) {
    BuildForm();
    spdlog::info("Message in chat search slot: {}", response);
    try {
        specialistModel_->populate(ParseSpecialistList(response));
        // The prefix is set again after the rows are replaced, so the popup offers those that
        // match what is typed now, which may differ from what was searched for.
        specialistCompleter_->setCompletionPrefix(ui_->SearchSpecialistUser->text());
        specialistCompleter_->complete();
    } catch (const std::exception& error) {
        spdlog::error("Error updating specialist list: {}", error.what());
    }
    // Stands after the try block so that a list that cannot be read also stops the spinner and the
    // deadline.
    EndSpecialistSearch();
}

void ChatMainWindow::OnUserSpecialistSelected(const QModelIndex& index) {
    BuildForm();
    // Deferred to the next turn of the event loop because the completer writes the chosen text
    // into the field as part of the same selection, which could undo a clear made now.
    QTimer::singleShot(0, ui_->SearchSpecialistUser, &QLineEdit::clear);
    if (!index.isValid()) {
        return;
    }
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(specialistCompleter_->completionModel());
    if (proxy == nullptr) {
        return;
    }
    // The popup holds only matching rows: its row 0 may be row 7 of specialistModel_, and getData
    // needs the latter.
    const QModelIndex source = proxy->mapToSource(index);
    spdlog::info("WindowChat specialist index: {}", source.row());
    if (!source.isValid() || source.row() >= specialistModel_->rowCount()) {
        return;
    }
    const UserChat entry = specialistModel_->getData(source.row());
    const Conversation conversation(entry.userName, entry.name, std::to_string(entry.tenantId),
                                    LastChatMessage(false, "", ChatNow()));
    // The repository and the list row come before the load, which reads the stored messages and
    // clears the row's unread mark. If the specialist was already talked to, the earlier messages
    // are shown.
    repository_->AddConversation(conversation);
    AddConversationToUi(conversation);
    LoadConversationMessages(conversation);
}

void ChatMainWindow::OnSpecialistInfoRequested(const QString& specialistName) {
    BuildForm();
    // One dialog is kept and given each new name. The pointer is never reset, so the dialog must
    // not delete itself when it is closed.
    if (specialistInfoDialog_ != nullptr) {
        specialistInfoDialog_->SetSpecialistName(specialistName);
    } else {
        specialistInfoDialog_ = new SpecialistInfoDialog(specialistName, this);
    }
    specialistInfoDialog_->show();
    specialistInfoDialog_->raise();
    specialistInfoDialog_->activateWindow();
}

// ---- Window behaviour ----

void ChatMainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragOffset_ = event->position().toPoint();
    }
    QMainWindow::mousePressEvent(event);
}

void ChatMainWindow::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0) {
        // Moves the window by the distance the pointer has gone from where it was pressed. Pressed
        // at (20, 10) and now at (25, 14), a window at (100, 100) goes to (105, 104), which puts
        // the pointer back over (20, 10), so the offset stays valid for the next move.
        window()->move(window()->pos() + event->position().toPoint() - dragOffset_);
    }
    QMainWindow::mouseMoveEvent(event);
}

void ChatMainWindow::on_ClosePushButton_clicked() {
    BuildForm();
    close();
}

void ChatMainWindow::on_MinimizePushButton_clicked() {
    BuildForm();
    // The next received message restores the window through BringToFront.
    showMinimized();
}
