// The chat window without an agent: everything it does on its own, and its refusals.
#include <gtest/gtest.h>

#include <QCompleter>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <memory>

#include "Communication/agenttimeouts.h"
#include "Entities/Chat/conversation.h"
#include "Entities/timeparse.h"
#include "Services/conversationrepository.h"
#include "Views/Chat/chatmessageitem.h"
#include "Views/Chat/chatmessagelistview.h"
#include "Views/Chat/chatmessagetext.h"
#include "Views/Chat/specialistinfodialog.h"
#include "Views/waitingspinnerwidget.h"
#include "chatlogcapture.h"
#include "chatwindowtesting.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/scopedagenttimeouts.h"

using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::Result;
using tavero::orv::entities::TimeParse;
using tavero::orv::entities::chat::ChatMessage;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::services::ConversationRepository;
using namespace std::chrono_literals;

namespace {

// A minute boundary well in the past, so that "now" never falls into the test's minutes.
const ChatTimePoint kMinute = ChatTimePoint(std::chrono::minutes(28'000'000));

// Builds the prefix a message row is expected to carry when its time is shown. Time and body share
// one string in the row, joined by a newline, so the tests compare a single string for a row with
// a time line.
std::string TimeLine(ChatTimePoint moment) {
    return TimeParse::TimeToString(moment) + "\n";
}

// Every test talks to other specialists: the store lives for the whole process.
std::string Unique(const char* base) {
    // One counter serves every base name and is raised before use, so the first calls give for
    // instance "zaz.1" and then "other.2". Two calls with the same base therefore never meet in
    // the repository.
    static int counter = 0;
    return std::string(base) + "." + std::to_string(++counter);
}

}  // namespace

// Drives the window by calling its handlers directly, in place of a real agent, and reads the
// result back through the view. The window is made fresh for each test, so its conversation list
// starts empty, while the message repository is shared by the whole process; that is why tests
// take their user ids from Unique().
class ChatWindowOfflineTest : public testing::Test {
protected:
    // The window must exist before the view, which is built from it. Dialogs seen during
    // construction are set aside and the watcher is then emptied, so a test that reads
    // watcher.Seen() finds just the dialogs it caused itself.
    void SetUp() override {
        window = std::make_unique<ChatMainWindow>(UnusedPort(), nullptr);
        view = std::make_unique<ChatWindowView>(*window);
        constructionDialogs = watcher.Seen();
        watcher.Clear();
    }
    // Destroys the window while the timeouts, the log and the watcher are still alive. Left to the
    // members' own reverse order of destruction, the view would go first and the window after it.
    void TearDown() override { window.reset(); }

    // Puts the conversation in the list and then loads its messages, which makes it the open one;
    // neither the list nor the search field is touched. The last message handed over is empty.
    // Calling it again with the same id and tenant reopens the stored conversation.
    void Open(const std::string& userId, const std::string& tenant,
              const std::string& userName = "Zaz Zevir") {
        const Conversation conversation(userId, userName, tenant,
                                        LastChatMessage(false, "", ChatTimePoint{}));
        window->AddConversationToUi(conversation);
        window->LoadConversationMessages(conversation);
    }

    // Plays the successful end of a send: the handler gets a message marked as the user's own and
    // a positive result. Since the test chooses the moment, a confirmation can arrive later than
    // messages that carry a later time.
    void Sent(const std::string& text, const std::string& userId, const std::string& tenant,
              ChatTimePoint moment) {
        window->OnChatMessageSent(ChatMessage(text, userId, "Zaz Zevir", tenant, moment, true),
                                  Result{true, ""});
    }

    // Members are constructed in this order, so the timeouts, the log and the watcher are in place
    // before SetUp() builds the window, and they outlast it.
    ScopedAgentTimeouts timeouts{2};
    ChatLogCapture log;
    ModalDialogWatcher watcher;
    // What the watcher had recorded when the constructor returned; kept apart because SetUp()
    // clears the watcher straight afterwards.
    QStringList constructionDialogs;
    std::unique_ptr<ChatMainWindow> window;
    std::unique_ptr<ChatWindowView> view;
};

// The agent may come later: the window says nothing at start and its hub keeps trying.
TEST_F(ChatWindowOfflineTest, WithoutAgentStaysClosedWithoutADialog) {
    EXPECT_TRUE(constructionDialogs.isEmpty());
    EXPECT_FALSE(window->IsChatHubConnected());
    EXPECT_FALSE(window->isVisible());
    // The flags are compared as a whole, so one flag more or less fails the test. The equal
    // minimum and maximum below are what hold the window at one size.
    EXPECT_EQ(window->windowFlags(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(window->minimumSize(), QSize(720, 595));
    EXPECT_EQ(window->maximumSize(), QSize(720, 595));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Chat"));
}

// On an available area of 1920 x 1040 with a 720 x 595 frame, the expected position is x = 1200
// and y = 520 - 297 = 223. Both halves are rounded down separately, so (1040 - 595) / 2 = 222
// would be a different answer. The lower bound of 0 keeps the top left corner on a screen smaller
// than the window.
TEST_F(ChatWindowOfflineTest, SitsAtTheRightEdgeCentredVertically) {
    const QSize available = QGuiApplication::primaryScreen()->availableSize();
    window->SetWindowInitialPosition();
    const QSize frame = window->frameSize();
    EXPECT_EQ(window->pos(), QPoint(std::max(0, available.width() - frame.width()),
                                    std::max(0, available.height() / 2 - frame.height() / 2)));
}

// Both requests end in the same dialog and must leave the window as it was: the typed text stays
// for another try, the controls are usable again, and nothing is shown or stored as if it had been
// sent.
TEST_F(ChatWindowOfflineTest, SendAndSearchAreRefusedWithoutConnection) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    view->MessageEdit()->setText(QStringLiteral("hello"));
    QTest::keyClick(view->MessageEdit(), Qt::Key_Return);
    // Shown without a nested event loop: it comes up once the window's thread runs again.
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorChatConnection")});
    EXPECT_EQ(view->MessageEdit()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(view->MessageEdit()->isEnabled());
    EXPECT_TRUE(view->SendButton()->isEnabled());
    EXPECT_TRUE(view->Texts().isEmpty());
    EXPECT_TRUE(ConversationRepository::Instance().GetMessages(Conversation(user, "", "acme", {})).empty());

    // Without this the next wait would succeed at once on the dialog of the refused send.
    watcher.Clear();
    window->findChild<QPushButton*>(QStringLiteral("SearchSpecialistButton"))->click();
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorChatConnection")});
    // A refused search must also undo its waiting state, or the user would be left with a turning
    // spinner or a disabled window.
    EXPECT_FALSE(window->findChild<WaitingSpinnerWidget*>()->isSpinning());
    EXPECT_TRUE(window->isEnabled());
}

// Covers the order of two checks. With neither text nor an open conversation nothing is reported,
// so empty text is dropped before the conversation is looked at; once there is text, the missing
// conversation is reported and the text is kept.
TEST_F(ChatWindowOfflineTest, EmptyTextDoesNothingAndNoConversationIsRefused) {
    QTest::keyClick(view->MessageEdit(), Qt::Key_Return);
    view->SendButton()->click();
    EXPECT_TRUE(watcher.Seen().isEmpty());

    view->MessageEdit()->setText(QStringLiteral("to nobody"));
    QTest::keyClick(view->MessageEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorSelectedConversation")});
    EXPECT_EQ(view->MessageEdit()->text(), QStringLiteral("to nobody"));
    EXPECT_TRUE(view->MessageEdit()->isEnabled());
}

// ---- The time line ----

struct Step {
    // True feeds the message through Sent() as the user's own, false through the receiving
    // handler.
    bool sent;
    int second;  // from the test's minute boundary
    // Whether the row is expected to begin with its time.
    bool timeLine;
};

// The name becomes the suffix of the generated test, so it must be unique within the suite and
// made of letters, digits or underscores.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

class ChatTimeLineTest : public ChatWindowOfflineTest, public testing::WithParamInterface<Sequence> {};

// Feeds the steps in order and builds the expected rows beside them. The comparison waits until
// the last step, so a later message that wrongly altered an earlier row would be noticed too.
TEST_P(ChatTimeLineTest, ShowsTheTimeOnlyWhenTheMinuteOrTheSideChanges) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    QStringList expected;
    int step = 0;
    for (const Step& s : GetParam().steps) {
        const ChatTimePoint moment = kMinute + std::chrono::seconds(s.second);
        // Numbering gives "m0", "m1" and so on, so that rows in the wrong order cannot pass for
        // one another.
        const std::string text = "m" + std::to_string(step++);
        if (s.sent) {
            Sent(text, user, "acme", moment);
        } else {
            window->OnChatMessageReceived(Incoming(text, user, "acme", moment));
        }
        expected << QString::fromStdString((s.timeLine ? TimeLine(moment) : "") + text);
    }
    EXPECT_EQ(view->Texts(), expected);
}

// The rule compares a message with the one just before it, by side and by calendar minute rather
// than by elapsed time. Seconds 59 and 60 are one second apart but in different minutes, so the
// second shows its time; 125 falls in minute 2 after 5 in minute 0. In the first sequence, second
// 40 shares its minute with second 20, yet the reply at 30 stands between them.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ChatTimeLineTest,
    testing::Values(
        // Two received in one minute, a reply in that minute, then received again.
        Sequence{"ReceivedRunThenReply",
                 {{false, 1, true}, {false, 20, false}, {true, 30, true}, {false, 40, true}}},
        // Same side across a minute boundary.
        Sequence{"MinuteBoundary",
                 {{false, 10, true}, {false, 59, false}, {false, 60, true}, {false, 61, false}}},
        // Sent runs behave the same way.
        Sequence{"SentRun", {{true, 0, true}, {true, 5, false}, {true, 125, true}}},
        // Alternating sides always show the time.
        Sequence{"Alternating", {{true, 0, true}, {false, 1, true}, {true, 2, true}, {false, 3, true}}}),
    [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

// The expected rows are "one" with a time, "two" with a time because the side changed, and "three"
// without. They must come back unchanged from the repository, and the tenant " ACME " must lead to
// the same conversation as "acme".
TEST_F(ChatWindowOfflineTest, ReopeningShowsStoredTimeLinesAndRestoresTheRuns) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    window->OnChatMessageReceived(Incoming("one", user, "acme", kMinute + 1s));
    Sent("two", user, "acme", kMinute + 2s);
    Sent("three", user, "acme", kMinute + 3s);
    // Taken from the live rows before leaving the conversation, so the reload is measured against
    // what the user actually saw.
    const QStringList shown = view->Texts();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(view->Directions(),
              (QStringList{QStringLiteral("Received"), QStringLiteral("Sent"), QStringLiteral("Sent")}));

    Open(Unique("other"), "acme");
    EXPECT_TRUE(view->Texts().isEmpty());
    Open(user, " ACME ");
    EXPECT_EQ(view->Texts(), shown);
    EXPECT_EQ(view->Directions(),
              (QStringList{QStringLiteral("Received"), QStringLiteral("Sent"), QStringLiteral("Sent")}));

    // The last sent message is restored: another one in the same minute carries no time line.
    Sent("four", user, "acme", kMinute + 4s);
    EXPECT_EQ(view->Texts().back(), QStringLiteral("four"));
}

// ---- Receiving ----

TEST_F(ChatWindowOfflineTest, MessageOfAnotherSpecialistAddsARowAndBringsTheWindowUp) {
    const std::string open = Unique("open");
    const std::string other = Unique("other");
    Open(open, "acme");
    ASSERT_GT(view->ConversationCount(), 0);
    // A new row is appended, so the count before the message is also the index of the row it will
    // create.
    const int rowsBefore = view->ConversationCount();
    EXPECT_FALSE(window->isVisible());

    window->OnChatMessageReceived(Incoming("hi there", other, "acme", kMinute, "Der Irada"));

    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(view->Texts().isEmpty());
    ASSERT_EQ(view->ConversationCount(), rowsBefore + 1);
    // The list's current row and the open conversation are separate things. The highlight moves to
    // the new row, while the open conversation and its empty message list stay as they were.
    EXPECT_EQ(view->CurrentConversationRow(), rowsBefore);
    const int row = rowsBefore;
    // The row shows the name in capitals; the name itself is kept as received, which the
    // information dialog relies on.
    EXPECT_EQ(view->RowText(row, ConversationListModel::kNameRole), QStringLiteral("DER IRADA"));
    EXPECT_EQ(view->RowText(row, ConversationListModel::kPreviewRole), QStringLiteral("hi there"));
    EXPECT_TRUE(window->Conversations()->IsUnread(row));
    EXPECT_EQ(window->GetCurrentConversation()->userId, open);
    // The lookup passes an empty user name and still finds the message: id and tenant identify a
    // conversation, the name does not.
    EXPECT_EQ(ConversationRepository::Instance().GetMessages(Conversation(other, "", "acme", {})).size(), 1U);

    // A second message refreshes that row instead of adding one.
    window->OnChatMessageReceived(Incoming("again", " " + other + " ", "ACME", kMinute + 2s, "Der Irada"));
    EXPECT_EQ(view->ConversationCount(), rowsBefore + 1);
    EXPECT_EQ(view->RowText(row, ConversationListModel::kPreviewRole), QStringLiteral("again"));
    EXPECT_EQ(view->RowText(row, ConversationListModel::kMomentRole),
              QString::fromStdString(TimeParse::TimeToString(kMinute + 2s)));
}

TEST_F(ChatWindowOfflineTest, MessageMatchingAfterTrimAndCaseIsShownInTheOpenConversation) {
    const std::string user = Unique("zaz.zevir");
    Open(user, "acme");
    std::string shouted = user;
    for (char& c : shouted) {
        // The cast to unsigned char matters because std::toupper is undefined for negative values
        // other than EOF, which a plain char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Id and tenant differ from the open conversation by padding and case alone. If they were
    // compared as written, this would count as another specialist's message and the open message
    // list would stay empty.
    window->OnChatMessageReceived(Incoming("hello", " " + shouted + " ", "ACME", kMinute));
    EXPECT_EQ(view->Texts(), QStringList{QString::fromStdString(TimeLine(kMinute) + "hello")});
}

TEST_F(ChatWindowOfflineTest, SentMessageRefreshesItsRowWithYou) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    // The id is new, so the row just added is the last one. Comparing the count with row + 1 at
    // the end shows that sending refreshed this row and added none.
    const int row = view->ConversationCount() - 1;
    Sent("my answer", user, "acme", kMinute);
    EXPECT_EQ(view->RowText(row, ConversationListModel::kPreviewRole), QStringLiteral("You: my answer"));
    EXPECT_EQ(view->ConversationCount(), row + 1);
}

TEST_F(ChatWindowOfflineTest, ActivatingNoRowIsRefusedWithAWarning) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    // A default QModelIndex is invalid and stands for no row. The handler must log and return
    // before using it, leaving the open conversation in place.
    window->OnItemActivated(QModelIndex());
    EXPECT_TRUE(log.Contains("warning OnItemActivated called with null item"));
    EXPECT_EQ(window->GetCurrentConversation()->userId, user);
}

TEST_F(ChatWindowOfflineTest, ClickingARowOpensItsConversation) {
    const std::string first = Unique("first");
    const std::string second = Unique("second");
    window->OnChatMessageReceived(Incoming("from first", first, "t", kMinute));
    window->OnChatMessageReceived(Incoming("from second", second, "t", kMinute));
    // Incoming messages make rows and move the highlight, but opening is left to the user, so
    // there is still no open conversation here.
    EXPECT_FALSE(window->GetCurrentConversation().has_value());
    const int rows = view->ConversationCount();
    window->show();
    ConversationListView* list = view->Conversations();
    // The older of the two rows is clicked because the newest is already current. Item views take
    // mouse input on their viewport, and visualRect() is in viewport coordinates, so the two fit
    // together.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(rows - 2, 0)).center());
    ASSERT_TRUE(window->GetCurrentConversation().has_value());
    EXPECT_EQ(window->GetCurrentConversation()->userId, first);
    EXPECT_EQ(view->Texts(), QStringList{QString::fromStdString(TimeLine(kMinute) + "from first")});
}

// ---- Specialist list ----

TEST_F(ChatWindowOfflineTest, SpecialistListFillsTheCompleterAndBadListsKeepIt) {
    QCompleter* completer = view->SearchEdit()->completer();
    ASSERT_NE(completer, nullptr);
    // With this setting the completer may search the list as a sorted one, so the model has to be
    // in case-insensitive order, in line with the case sensitivity checked next.
    EXPECT_EQ(completer->modelSorting(), QCompleter::CaseInsensitivelySortedModel);
    EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_FALSE(completer->wrapAround());
    EXPECT_EQ(completer->maxVisibleItems(), 20);
    EXPECT_EQ(completer->completionMode(), QCompleter::PopupCompletion);
    EXPECT_EQ(completer->filterMode(), Qt::MatchStartsWith);

    // The second entry has a fractional tenant number and is still accepted, so two rows are
    // expected.
    window->OnSpecialistListUpdated(R"({"content":[{"Name":"Der Irada","TenantId":3,"UserName":"aperez"},)"
                                    R"({"Name":"Zaz Zevir","TenantId":7.9,"UserName":"zzevir"}],"total":2})");
    ASSERT_EQ(completer->model()->rowCount(), 2);

    // The first bad list begins with a valid entry and fails on its second, which has no tenant.
    // The count must stay 2 rather than become 1, so a list has to be read to its end before it
    // replaces the old one. The others are not JSON, have content that is not an array, lack
    // content, or are not an object.
    for (const char* bad :
         {R"({"content":[{"Name":"A","TenantId":1,"UserName":"a"},{"Name":"B","UserName":"b"}]})", "not json",
          R"({"content":{}})", R"({"items":[]})", R"([1])"}) {
        window->OnSpecialistListUpdated(bad);
        EXPECT_EQ(completer->model()->rowCount(), 2) << bad;
    }
    const auto lines = log.Lines();
    // Calling rfind with position 0 is a test for the start of the line. One error is expected for
    // each of the five bad lists; the good one adds none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("error Error updating specialist list: ", 0) == 0;
                            }),
              5);

    // An empty array is a valid answer, not a bad one: it empties the completer instead of keeping
    // the previous names.
    window->OnSpecialistListUpdated(R"({"content":[]})");
    EXPECT_EQ(completer->model()->rowCount(), 0);
    EXPECT_FALSE(window->findChild<WaitingSpinnerWidget*>()->isSpinning());
}

TEST_F(ChatWindowOfflineTest, ChoosingASpecialistOpensTheirConversation) {
    window->show();
    QCompleter* completer = view->SearchEdit()->completer();
    // The text is typed before the list arrives. Matching by prefix without regard to case then
    // leaves one completion out of two, "Der Irada".
    view->SearchEdit()->setText(QStringLiteral("der"));
    window->OnSpecialistListUpdated(R"({"content":[{"Name":"Der Irada","TenantId":3,"UserName":"aperez"},)"
                                    R"({"Name":"Zaz Zevir","TenantId":7,"UserName":"zzevir"}]})");
    ASSERT_EQ(completer->completionCount(), 1);

    // A conversation with the chosen specialist already holds a message.
    window->OnChatMessageReceived(Incoming("earlier", "aperez", "3", kMinute, "Der Irada"));
    const int rows = view->ConversationCount();

    // Stands in for a choice in the popup. The index comes from the completion model, which holds
    // just the matches, so row 0 is the first match and not the first specialist of the list.
    Q_EMIT completer->activated(completer->completionModel()->index(0, 0));

    ASSERT_TRUE(window->GetCurrentConversation().has_value());
    EXPECT_EQ(window->GetCurrentConversation()->userId, "aperez");
    EXPECT_EQ(window->GetCurrentConversation()->userName, "Der Irada");
    // The tenant arrives as the number 3 and is held as the text "3". That makes it equal to the
    // tenant of the earlier message, so its row and its stored messages are found.
    EXPECT_EQ(window->GetCurrentConversation()->tenant, "3");
    EXPECT_EQ(view->ConversationCount(), rows);  // the existing row is reused
    EXPECT_EQ(view->RowText(rows - 1, ConversationListModel::kInitialsRole), QStringLiteral("DI"));
    // Choosing the specialist blanks the row's preview, although the stored message still appears
    // in the message list.
    EXPECT_EQ(view->RowText(rows - 1, ConversationListModel::kPreviewRole), QString());
    EXPECT_FALSE(window->Conversations()->IsUnread(rows - 1)) << "opening it read it";
    EXPECT_EQ(view->Texts(), QStringList{QString::fromStdString(TimeLine(kMinute) + "earlier")});
    // Clearing the search field may need a turn of the event loop, so it is awaited rather than
    // checked at once.
    EXPECT_TRUE(WaitFor([&] { return view->SearchEdit()->text().isEmpty(); }));
}

TEST_F(ChatWindowOfflineTest, InformationDialogIsCreatedOnceAndReused) {
    const std::string a = Unique("a");
    const std::string b = Unique("b");
    window->OnChatMessageReceived(Incoming("x", a, "t", kMinute, "Der Irada"));
    window->OnChatMessageReceived(Incoming("y", b, "t", kMinute, "Zaz Zevir"));
    const int rows = view->ConversationCount();
    window->show();
    ConversationListView* list = view->Conversations();
    // Brings the last two rows into the viewport, where a simulated click can reach them.
    list->scrollToBottom();
    // A click on the information button neither selects nor opens the row.
    const int currentBefore = view->CurrentConversationRow();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->RowButtonRect(rows - 2).center());
    EXPECT_EQ(view->CurrentConversationRow(), currentBefore);
    EXPECT_FALSE(window->GetCurrentConversation().has_value());
    // The second press is for the other specialist. One dialog must then exist in total, showing
    // the name of the specialist asked for last and not that of the first.
    list->PressRowButton(rows - 1);
    const auto dialogs = window->findChildren<SpecialistInfoDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs.front()->isVisible());
    EXPECT_EQ(dialogs.front()->findChild<QLabel*>(QStringLiteral("SpecialistNameInfoLabel"))->text(),
              QStringLiteral("Zaz Zevir"));
}

// ---- Window behaviour ----

TEST_F(ChatWindowOfflineTest, DraggingTheBodyMovesTheWindow) {
    window->show();
    window->move(100, 100);
    // Read back instead of assuming (100, 100), because the platform may place the window
    // elsewhere.
    const QPoint start = window->pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 40), window->mapToGlobal(QPointF(100, 40)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &press);
    // A move event reports no button of its own; the held left button is in the second argument,
    // and that is what makes this a drag. The pointer goes from x = 100 to 130, so the window must
    // follow by 30.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 40), window->mapToGlobal(QPointF(130, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    EXPECT_EQ(window->pos(), start + QPoint(30, 0));

    // The same kind of move with no button held must leave the window where the drag put it.
    QMouseEvent hover(QEvent::MouseMove, QPointF(160, 40), window->mapToGlobal(QPointF(160, 40)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &hover);
    EXPECT_EQ(window->pos(), start + QPoint(30, 0));
}

TEST_F(ChatWindowOfflineTest, CloseHidesAndMinimiseMinimises) {
    window->show();
    window->findChild<QPushButton*>(QStringLiteral("MinimizePushButton"))->click();
    // Tests the single bit, as other state bits may be set beside it.
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
    // Restores the window first, so that the hidden state checked below comes from the close
    // button.
    window->showNormal();
    window->findChild<QPushButton*>(QStringLiteral("ClosePushButton"))->click();
    EXPECT_FALSE(window->isVisible());
}

// ---- Time lines and order belong to each conversation ----

TEST_F(ChatWindowOfflineTest, TimeLinesFollowEachConversationsOwnLastMessage) {
    const std::string a = Unique("a");
    const std::string b = Unique("b");
    Open(a, "acme");
    window->OnChatMessageReceived(Incoming("to a", a, "acme", kMinute + 1s));
    // B's first message in the same minute still shows its time.
    window->OnChatMessageReceived(Incoming("to b", b, "acme", kMinute + 2s));
    // A reply sent to A after B's message, in the same minute: the side changed in A.
    Sent("reply to a", a, "acme", kMinute + 3s);
    // Received again in A in that minute: after the user's own message, so the time shows.
    window->OnChatMessageReceived(Incoming("a again", a, "acme", kMinute + 4s));
    // All three rows show a time within one minute, since the side changes at +3s and again at
    // +4s. The message to B, which arrived between them, plays no part in this and is not shown
    // here.
    EXPECT_EQ(view->Texts(), (QStringList{QString::fromStdString(TimeLine(kMinute + 1s) + "to a"),
                                          QString::fromStdString(TimeLine(kMinute + 3s) + "reply to a"),
                                          QString::fromStdString(TimeLine(kMinute + 4s) + "a again")}));
    Open(b, "acme");
    EXPECT_EQ(view->Texts(), QStringList{QString::fromStdString(TimeLine(kMinute + 2s) + "to b")});
}

TEST_F(ChatWindowOfflineTest, SendCompletedAfterASwitchIsTimedInItsOwnConversation) {
    const std::string a = Unique("a");
    const std::string b = Unique("b");
    Open(a, "acme");
    window->OnChatMessageReceived(Incoming("question", a, "acme", kMinute + 1s));
    Open(b, "acme");
    // Leaves a sent message at +2s as the latest one overall. Measured against it, "answer" at +3s
    // would be on the same side in the same minute and would lose its time; measured against A's
    // own "question" it follows a change of side and keeps it.
    Sent("to b", b, "acme", kMinute + 2s);
    // The answer to A's question completes while B is open.
    Sent("answer", a, "acme", kMinute + 3s);
    Open(a, "acme");
    EXPECT_EQ(view->Texts(), (QStringList{QString::fromStdString(TimeLine(kMinute + 1s) + "question"),
                                          QString::fromStdString(TimeLine(kMinute + 3s) + "answer")}));
}

TEST_F(ChatWindowOfflineTest, MessagesStandInTheOrderOfTheirMoments) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    window->OnChatMessageReceived(Incoming("first", user, "acme", kMinute + 1s));
    // On arrival this follows "first" on the same side in the same minute, so it has no time line
    // yet. Inserting "question" between the two must both place the new row and refresh this one.
    window->OnChatMessageReceived(Incoming("reply", user, "acme", kMinute + 20s));
    // The question was typed before the reply came; its confirmation comes after it.
    Sent("question", user, "acme", kMinute + 10s);
    const QStringList expected{QString::fromStdString(TimeLine(kMinute + 1s) + "first"),
                               QString::fromStdString(TimeLine(kMinute + 10s) + "question"),
                               // The reply now follows a change of side: it shows its time.
                               QString::fromStdString(TimeLine(kMinute + 20s) + "reply")};
    EXPECT_EQ(view->Texts(), expected);
    EXPECT_EQ(view->Directions(),
              (QStringList{QStringLiteral("Received"), QStringLiteral("Sent"), QStringLiteral("Received")}));
    // The row shows the latest message, not the one confirmed last.
    EXPECT_EQ(view->RowText(view->ConversationCount() - 1, ConversationListModel::kPreviewRole),
              QStringLiteral("reply"));

    // Leaving and coming back reads the messages from the repository, which must give the same
    // order and time lines as the live insertion.
    Open(Unique("other"), "acme");
    Open(user, "acme");
    EXPECT_EQ(view->Texts(), expected);
}

TEST_F(ChatWindowOfflineTest, RowMadeByAnIncomingMessageShowsItsTime) {
    const std::string user = Unique("new");
    // No Open() comes first: the message alone creates the row, and its moment and text must reach
    // the row as they would in an existing one.
    window->OnChatMessageReceived(Incoming("hello", user, "acme", kMinute + 5s));
    const int row = view->ConversationCount() - 1;
    EXPECT_EQ(view->RowConversation(row).userId, user);
    EXPECT_EQ(view->RowText(row, ConversationListModel::kMomentRole),
              QString::fromStdString(TimeParse::TimeToString(kMinute + 5s)));
    EXPECT_EQ(view->RowText(row, ConversationListModel::kPreviewRole), QStringLiteral("hello"));
}

TEST_F(ChatWindowOfflineTest, MessageTooLongForTheAgentIsRefusedAndKept) {
    const std::string user = Unique("zaz");
    Open(user, "acme");
    // Every quote mark is escaped twice on its way (message, then envelope): four bytes each.
    const QString tooLong(8500, QLatin1Char('"'));
    // 8500 quote marks come to 34,000 bytes after escaping, while the 7000 used further down come
    // to 28,000, so the limit under test lies between the two. The refusal names the length
    // although there is no connection either, so the length is checked first.
    view->MessageEdit()->setText(tooLong);
    QTest::keyClick(view->MessageEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorChatMessageTooLong")});
    EXPECT_EQ(view->MessageEdit()->text(), tooLong);
    EXPECT_TRUE(view->MessageEdit()->isEnabled());
    EXPECT_TRUE(view->SendButton()->isEnabled());
    EXPECT_TRUE(ConversationRepository::Instance().GetMessages(Conversation(user, "", "acme", {})).empty());

    // A long message that fits goes on to be sent (and meets the missing connection).
    watcher.Clear();
    view->MessageEdit()->setText(QString(7000, QLatin1Char('"')));
    QTest::keyClick(view->MessageEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    // Reaching the connection error is the sign that the length check let this text through.
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorChatConnection")});
}

// ---- Many conversations ----

class ConversationListScaleTest : public ChatWindowOfflineTest, public testing::WithParamInterface<int> {};

// Runs one scenario over lists of different lengths, so that row lookup, unread marks and buttons
// hold when most rows lie outside the visible part. The exact count after the loop relies on the
// list belonging to this window and starting empty.
TEST_P(ConversationListScaleTest, KeepsOrderSelectionUnreadStatePreviewAndInfoButton) {
    const int count = GetParam();
    std::vector<std::string> users;
    for (int i = 0; i < count; ++i) {
        users.push_back(Unique("many"));
        window->OnChatMessageReceived(Incoming("hello " + std::to_string(i), users.back(), "acme",
                                               kMinute + std::chrono::seconds(i),
                                               "Specialist " + std::to_string(i)));
    }
    ASSERT_EQ(view->ConversationCount(), count);
    // In the order they came, each unread with its own last message; the newest is current.
    for (int i = 0; i < count; ++i) {
        // ASSERT stops at the first wrong row, where EXPECT could report up to a thousand of them.
        ASSERT_EQ(view->RowConversation(i).userId, users[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(window->Conversations()->IsUnread(i)) << i;
        ASSERT_EQ(view->RowText(i, ConversationListModel::kPreviewRole), QStringLiteral("hello %1").arg(i));
    }
    EXPECT_EQ(view->CurrentConversationRow(), count - 1);
    EXPECT_FALSE(window->GetCurrentConversation().has_value()) << "making a row current opens nothing";

    // A message for the first refreshes its row in place.
    window->OnChatMessageReceived(
        Incoming("again", " " + users.front() + " ", "ACME", kMinute + std::chrono::hours(1)));
    EXPECT_EQ(view->ConversationCount(), count);
    // Row 0 now has the newest message but stays at the top, and the current row stays at the end:
    // new messages do not reorder the list.
    EXPECT_EQ(view->RowText(0, ConversationListModel::kPreviewRole), QStringLiteral("again"));
    EXPECT_EQ(view->CurrentConversationRow(), count - 1);

    // Opening one reads it; the others stay unread; a reply shows in its row with "You".
    const int middle = count / 2;
    window->OnItemActivated(view->Conversations()->model()->index(middle, 0));
    ASSERT_TRUE(window->GetCurrentConversation().has_value());
    EXPECT_EQ(window->GetCurrentConversation()->userId, users[static_cast<std::size_t>(middle)]);
    EXPECT_FALSE(window->Conversations()->IsUnread(middle));
    EXPECT_TRUE(window->Conversations()->IsUnread(0));
    // The hour offsets keep these later messages the newest. The loop reaches at most 999 seconds,
    // and a row previews its latest message by moment, so a reply with an earlier time would not
    // appear.
    Sent("reply", users[static_cast<std::size_t>(middle)], "acme", kMinute + std::chrono::hours(2));
    EXPECT_EQ(view->RowText(middle, ConversationListModel::kPreviewRole), QStringLiteral("You: reply"));
    EXPECT_EQ(view->ConversationCount(), count);
    // A message of the open conversation is read at once.
    window->OnChatMessageReceived(
        Incoming("seen", users[static_cast<std::size_t>(middle)], "acme", kMinute + std::chrono::hours(3)));
    EXPECT_FALSE(window->Conversations()->IsUnread(middle));

    // Every row has its information button, which names its own specialist.
    view->Conversations()->PressRowButton(count - 1);
    const auto dialogs = window->findChildren<SpecialistInfoDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.front()->findChild<QLabel*>(QStringLiteral("SpecialistNameInfoLabel"))->text(),
              QStringLiteral("Specialist %1").arg(count - 1));
    EXPECT_FALSE(view->Conversations()->RowButtonRect(count - 1).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConversationListScaleTest, testing::Values(10, 100, 1000));

// ---- Keyboard ----

struct ListKeyCase {
    // Suffix of the generated test name, under the same naming limits as for the time line
    // sequences.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int currentAfter;  // the current row after the key, from row 1 of three
    // Whether the key opens the conversation of row 1, where the test starts.
    bool opens;
};

class ConversationListKeyTest : public ChatWindowOfflineTest,
                                public testing::WithParamInterface<ListKeyCase> {};

TEST_P(ConversationListKeyTest, ReturnEnterAndSpaceOpenArrowsOnlyMove) {
    std::vector<std::string> users;
    for (int i = 0; i < 3; ++i) {
        users.push_back(Unique("key"));
        window->OnChatMessageReceived(
            Incoming("hi", users.back(), "acme", kMinute + std::chrono::seconds(i)));
    }
    ConversationListView* list = view->Conversations();
    list->setFocus();
    // The newest message has made row 2 current. Starting from row 1 leaves a row on both sides,
    // so Up and Down each have somewhere to go.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(view->CurrentConversationRow(), GetParam().currentAfter);
    if (GetParam().opens) {
        ASSERT_TRUE(window->GetCurrentConversation().has_value());
        EXPECT_EQ(window->GetCurrentConversation()->userId, users[1]);
        EXPECT_EQ(view->Texts().size(), 1);
    } else {
        EXPECT_FALSE(window->GetCurrentConversation().has_value());
    }
}

// Keypad Enter arrives with the keypad modifier set, so opening cannot depend on there being no
// modifier at all, yet Return with Shift must not open anything.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConversationListKeyTest,
    testing::Values(ListKeyCase{"Return", Qt::Key_Return, Qt::NoModifier, 1, true},
                    ListKeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, 1, true},
                    ListKeyCase{"Space", Qt::Key_Space, Qt::NoModifier, 1, true},
                    ListKeyCase{"Down", Qt::Key_Down, Qt::NoModifier, 2, false},
                    ListKeyCase{"Up", Qt::Key_Up, Qt::NoModifier, 0, false},
                    ListKeyCase{"ShiftReturn", Qt::Key_Return, Qt::ShiftModifier, 1, false}),
    [](const testing::TestParamInfo<ListKeyCase>& info) { return info.param.name; });

// The focus is chosen again at each show, depending on whether a conversation is open, and not
// once at construction. focusWidget() gives the window's own focus child, so the check does not
// need the window to be active.
TEST_F(ChatWindowOfflineTest, OpensWithTheKeyboardOnTheInputNeverOnClose) {
    window->show();
    EXPECT_EQ(window->focusWidget(), view->SearchEdit()) << "no conversation: the search field";
    window->hide();
    Open(Unique("focus"), "acme");
    window->show();
    EXPECT_EQ(window->focusWidget(), view->MessageEdit());
    EXPECT_NE(window->focusWidget(), window->findChild<QPushButton*>(QStringLiteral("ClosePushButton")));
}

// ---- Long messages ----

struct LongCase {
    const char* name;
    std::string text;
};

// Appends whole copies and stays at or below the limit, so a multi-byte UTF-8 character is never
// cut. "lorem ipsum dolor sit amet " has 27 bytes, so a limit of 4000 gives 148 copies or 3996
// bytes. The part must not be empty, or the loop would not end.
std::string RepeatedTo(const std::string& part, std::size_t bytes) {
    std::string text;
    while (text.size() + part.size() <= bytes) {
        text += part;
    }
    return text;
}

class LongMessageTest : public ChatWindowOfflineTest, public testing::WithParamInterface<LongCase> {};

// Takes one message through its whole cycle: collapsed on arrival, expanded by key, scrolled if it
// is taller than the view, and collapsed again. The heights measured on the way are compared with
// each other, since absolute values depend on the font.
TEST_P(LongMessageTest, ShowsItsFirstLinesThenTheWholeTextOnShowMore) {
    const std::string user = Unique("long");
    Open(user, "acme", "Der Irada");
    window->show();
    window->OnChatMessageReceived(Incoming(GetParam().text, user, "acme", kMinute, "Der Irada"));
    auto* list = qobject_cast<ChatMessageListView*>(view->ChatList());
    ASSERT_NE(list, nullptr);
    // Row heights are read below, so pending layout work has to finish first.
    ASSERT_TRUE(WaitFor([&] { return !list->HasPendingLayout(); }));
    const QModelIndex row = list->model()->index(0, 0);
    const QString display = row.data().toString();
    const QString whole = ChatMessagePlainText(display);
    EXPECT_EQ(whole, QString::fromStdString(TimeLine(kMinute) + GetParam().text)) << "kept whole, as written";

    // Collapsed: the first lines, ending in an ellipsis, and the control under them.
    ASSERT_TRUE(row.data(ChatMessageDelegate::kLongRole).toBool());
    const QString collapsed = ChatMessagePlainText(display, true);
    EXPECT_TRUE(collapsed.endsWith(QChar(0x2026)));
    // With the ellipsis cut off, the collapsed text must be an exact beginning of the whole one.
    EXPECT_TRUE(whole.startsWith(collapsed.chopped(1)));
    // The characters shown, the author's line breaks among them, a surrogate pair's second half, the
    // ellipsis.
    EXPECT_LE(collapsed.size(), kCollapsedCharacters + kCollapsedLineBreaks + 2);
    EXPECT_EQ(row.data(ChatMessageItem::kToggleNameRole).toString(), QStringLiteral("ShowMore"));
    EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Der Irada, ")));
    const QRect toggle = list->RowButtonRect(0);
    ASSERT_FALSE(toggle.isEmpty());
    // Kept for two later checks: expanding must exceed this height, and collapsing again must
    // return to exactly this value.
    const int collapsedHeight = list->visualRect(row).height();
    EXPECT_LT(collapsedHeight, 40 * QFontMetrics(list->font()).lineSpacing());

    // Space on the current message expands it: the whole text, with no break the author did not
    // write; the screen reader reads all of it.
    list->setFocus();
    list->setCurrentIndex(row);
    auto* delegate = qobject_cast<ChatMessageDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // grab() paints the view, so the layout of the collapsed bubble is done before the counter is
    // read. Otherwise that work could be counted with the expansion.
    list->viewport()->grab();
    const quint64 layoutsBefore = delegate->LayoutCount();
    QTest::keyClick(list, Qt::Key_Space);
    list->viewport()->grab();
    EXPECT_EQ(delegate->LayoutCount() - layoutsBefore, 1U) << "expanded, measured and painted: laid out once";
    EXPECT_TRUE(row.data(ChatMessageDelegate::kExpandedRole).toBool());
    EXPECT_EQ(row.data(ChatMessageItem::kToggleNameRole).toString(), QStringLiteral("ShowLess"));
    // A separate layout shows what the text becomes when prepared for drawing: newlines turn into
    // line separators, one for one. The 10,000 byte case has 357 newlines in its text and one
    // after the time, so 358 separators are expected; an added or lost break changes the count.
    QTextLayout layout;
    SetChatMessageText(layout, display);
    EXPECT_FALSE(layout.text().contains(QChar::ParagraphSeparator));
    EXPECT_EQ(layout.text().count(QChar::LineSeparator), display.count(QLatin1Char('\n')));
    // The accessible text ends like the message itself, so it is not cut short with the collapsed
    // form.
    EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().endsWith(whole.right(40)));
    EXPECT_GT(list->visualRect(row).height(), collapsedHeight);

    // The view scrolls by pixels: a bubble taller than the view is read a step at a time, and the
    // keys scroll through it before they move on.
    EXPECT_EQ(list->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    // Whether the bubble is taller than the view depends on the text and the font, so the
    // scrolling checks run just when there is something to scroll.
    if (list->visualRect(row).height() > list->viewport()->height()) {
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(0);
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(bar->value(), bar->singleStep());
        EXPECT_LT(bar->singleStep(), list->viewport()->height() / 4);
        QTest::keyClick(list, Qt::Key_PageDown);
        // The bar stops at its maximum, hence the minimum. With a step of 20, a page of 400 and a
        // maximum of 1000, the values go 20, 420 and back to 400; with a maximum of 300 they go
        // 20, 300 and 280.
        const int afterPage = std::min(bar->maximum(), bar->singleStep() + bar->pageStep());
        EXPECT_EQ(bar->value(), afterPage);
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(bar->value(), afterPage - bar->singleStep());
        EXPECT_EQ(list->currentIndex(), row) << "still reading the same message";
    }

    // A click on "Show less" collapses it again.
    list->scrollTo(row, QAbstractItemView::PositionAtTop);
    // Asked for after scrolling, because the rectangle is in viewport coordinates and moves with
    // the content. The control sits under the text, so for a tall bubble it can lie below the view
    // even now; a click could not reach it there, and the button is pressed directly instead.
    const QRect less = list->RowButtonRect(0);
    if (list->viewport()->rect().contains(less.center())) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, less.center());
    } else {
        list->PressRowButton(0);
    }
    EXPECT_FALSE(row.data(ChatMessageDelegate::kExpandedRole).toBool());
    EXPECT_EQ(list->visualRect(row).height(), collapsedHeight);
}

// The sizes are limits in bytes, not characters. The texts differ in what makes wrapping hard:
// plain words, many line breaks of the author's own, a single run of 3000 letters with no space to
// break at, and characters that take several bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, LongMessageTest,
    testing::Values(
        LongCase{"FourThousandCharacters", RepeatedTo("lorem ipsum dolor sit amet ", 4000)},
        LongCase{"TenThousandCharacters", RepeatedTo("consectetur adipiscing elit\n", 10000)},
        LongCase{"ThirtyTwoKilobytes", RepeatedTo("sed do eiusmod tempor ", 32 * 1024)},
        LongCase{"OneLongLine", std::string(3000, 'w')},
        LongCase{"RightToLeft",
                 RepeatedTo("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ", 8000)},
        LongCase{"Emoji",
                 RepeatedTo("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                            "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7 ",
                            8000)}),
    [](const testing::TestParamInfo<LongCase>& info) { return info.param.name; });

TEST_F(ChatWindowOfflineTest, MessagesNameTheirAuthorAndTime) {
    const std::string user = Unique("author");
    Open(user, "acme", "Der Irada");
    window->OnChatMessageReceived(Incoming("question", user, "acme", kMinute + 1s, "Der Irada"));
    Sent("answer", user, "acme", kMinute + 2s);
    // The same model pointer is used again after the conversation has been left and reopened, so
    // reopening must refill this model and not replace it.
    const auto* model = view->ChatList()->model();
    const QString time1 = QString::fromStdString(TimeParse::TimeToString(kMinute + 1s));
    const QString time2 = QString::fromStdString(TimeParse::TimeToString(kMinute + 2s));
    // The accessible text joins author, time and body as "author, time: body", with "You" as the
    // author of the user's own messages. It names the time for each row, whether or not the row
    // shows a time line.
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Der Irada, %1: question").arg(time1));
    EXPECT_EQ(model->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("You, %1: answer").arg(time2));
    // Short messages have no control.
    EXPECT_TRUE(model->index(0, 0).data(ChatMessageItem::kToggleNameRole).toString().isEmpty());
    // The same after the conversation is opened again from the store.
    Open(Unique("other"), "acme");
    Open(user, "acme", "Der Irada");
    // Author and time must come back with the stored message; if they were set on arrival alone, a
    // reopened conversation would be read out without them.
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Der Irada, %1: question").arg(time1));
}
