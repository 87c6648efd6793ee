// What a screen reader gets from every window, page and dialog: each control a user can tab to
// has a name (its own text, a label that is its buddy, or an accessible name), icon-only buttons
// also say what they do, all of it in the user's language; forms keep their tab order, and
// dialogs close with Escape unless they ask a question that must be answered.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <string>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Entities/Chat/conversation.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/Chat/specialistinfodialog.h"
#include "Views/appmessagedialog.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/lynmainwindow.h"
#include "Views/orvmainwindow.h"
#include "agentsimulator.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/qstringprinter.h"
#include "fakes/scopedagenttimeouts.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;

// A support-session request for "Ana" as the agent sends it (Base64 of the request's JSON).
const QString kConfirmationMessage =
    QString::fromLatin1(QByteArrayLiteral(R"({"Identifier":"req-1","UserName":"Ana"})").toBase64());

// Controls a keyboard user reaches with Tab. Scroll bars are driven through their views.
bool IsInteractive(const QWidget* widget) {
    if ((widget->focusPolicy() & Qt::TabFocus) == 0 || qobject_cast<const QScrollBar*>(widget) != nullptr) {
        return false;
    }
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

QString AccessibleText(QWidget* widget, QAccessible::Text which) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible == nullptr ? QString() : accessible->text(which);
}

std::string Describe(const QWidget* window, const QWidget* widget) {
    const QString text = QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" / ") +
                         widget->objectName() + QStringLiteral(" (") +
                         QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(")");
    return text.toStdString();
}

// A translation key that reached the screen: the catalogue lacks it or the context is wrong.
bool LooksLikeKey(const QString& text) {
    static const QRegularExpression key(QStringLiteral("Accessible(Name|Description)$"));
    return key.match(text).hasMatch();
}

// Every interactive widget of `window` (itself included) against the rules above.
void ExpectNamedControls(QWidget* window) {
    std::vector<QWidget*> widgets{window};
    for (QWidget* child : window->findChildren<QWidget*>()) {
        widgets.push_back(child);
    }
    for (QWidget* widget : widgets) {
        if (!IsInteractive(widget)) {
            continue;
        }
        const QString name = AccessibleText(widget, QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << "unnamed: " << Describe(window, widget);
        EXPECT_FALSE(LooksLikeKey(name)) << Describe(window, widget) << ": " << name.toStdString();
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (button != nullptr && button->text().isEmpty()) {
            const QString description = AccessibleText(widget, QAccessible::Description);
            EXPECT_FALSE(description.trimmed().isEmpty())
                << "icon-only button without description: " << Describe(window, widget);
            EXPECT_FALSE(LooksLikeKey(description))
                << Describe(window, widget) << ": " << description.toStdString();
        }
    }
}

// The badge is a label, but it carries the one piece of news of the window.
void ExpectNamedStateBadge(QWidget* window) {
    auto* badge = window->findChild<QLabel*>(QStringLiteral("StateLabel"));
    ASSERT_NE(badge, nullptr) << window->metaObject()->className();
    const QString name = AccessibleText(badge, QAccessible::Name);
    EXPECT_TRUE(name.contains(badge->text())) << name.toStdString();
    EXPECT_NE(name, badge->text()) << "the name says what the word is about";
    const QString description = AccessibleText(badge, QAccessible::Description);
    EXPECT_FALSE(description.isEmpty());
    EXPECT_FALSE(LooksLikeKey(name) || LooksLikeKey(description));
}

// The windows run against the simulated agent, each language with its own catalogue.
class AccessibilityTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(agent_.Start(&error)) << error;
        ASSERT_TRUE(translator_.load(QStringLiteral(":/i18n/tavero_%1.qm").arg(QLatin1String(GetParam()))));
        QCoreApplication::installTranslator(&translator_);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator_); }

    AgentSimulator agent_;
    ScopedAgentTimeouts timeouts_{5};
    QTranslator translator_;
    ModalDialogWatcher watcher_;  // no window here may wait on a person
};

TEST_P(AccessibilityTest, EveryWindowNamesItsControls) {
    const int port = agent_.Port();
    auto main = std::make_unique<OrvMainWindow>(port, true, nullptr);
    auto lyn = std::make_unique<LynMainWindow>(port, nullptr);
    ConfirmUserWindow confirmUser(kConfirmationMessage, port, nullptr, true);
    ConfirmUpdateWindow confirmUpdate(port, nullptr, true);
    AppMessageDialog message;
    SpecialistInfoDialog specialist(QStringLiteral("Ana"), nullptr);
    EXPECT_TRUE(watcher_.Seen().isEmpty()) << watcher_.Seen().join(QLatin1Char('|')).toStdString();

    // Every window that exists now, including those the main window made for itself (chat).
    int chatWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        chatWindows += qobject_cast<ChatMainWindow*>(window) != nullptr ? 1 : 0;
        ExpectNamedControls(window);
    }
    EXPECT_EQ(chatWindows, 1);
    ExpectNamedStateBadge(main.get());
    ExpectNamedStateBadge(lyn.get());
}

TEST_P(AccessibilityTest, ChatWindowKeepsItsTabOrder) {
    ChatMainWindow chat(agent_.Port(), nullptr);
    const QStringList order{
        QStringLiteral("SearchSpecialistUser"),   QStringLiteral("SearchSpecialistButton"),
        QStringLiteral("ConversationListWidget"), QStringLiteral("ChatListView"),
        QStringLiteral("MessageLineEdit"),        QStringLiteral("SendMessagePushButton"),
        QStringLiteral("MinimizePushButton"),     QStringLiteral("ClosePushButton")};
    // The focus chain is a ring; read it once round from the first field.
    QWidget* first = chat.findChild<QWidget*>(order.first());
    ASSERT_NE(first, nullptr);
    QStringList seen;
    QWidget* widget = first;
    do {
        if (order.contains(widget->objectName()) && !seen.contains(widget->objectName())) {
            seen << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != first);
    EXPECT_EQ(seen, order);
}

// The two questions of the agent are named by what they ask, not by the program's title alone.
TEST_P(AccessibilityTest, QuestionWindowsSayWhatTheyAsk) {
    ConfirmUserWindow user(kConfirmationMessage, agent_.Port(), nullptr, true);
    const QString userName = AccessibleText(&user, QAccessible::Name);
    EXPECT_TRUE(userName.contains(user.findChild<QLabel*>(QStringLiteral("ConfirmUserTitleLabel"))->text()))
        << userName.toStdString();
    EXPECT_TRUE(userName.contains(user.findChild<QLabel*>(QStringLiteral("IncomingRequestLabel"))->text()))
        << userName.toStdString();
    EXPECT_TRUE(userName.contains(QStringLiteral("ANA"))) << userName.toStdString();

    ConfirmUpdateWindow update(agent_.Port(), nullptr, true);
    const QString updateName = AccessibleText(&update, QAccessible::Name);
    for (const char* label : {"UpdateTitleLabel", "UpdatePart1Label", "UpdatePart2Label"}) {
        EXPECT_TRUE(updateName.contains(update.findChild<QLabel*>(QString::fromLatin1(label))->text()))
            << label << ": " << updateName.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibilityTest, testing::Values("en", "es", "pt"));

// A message dialog has no title: its name is the message it shows.
TEST(MessageDialogNameTest, MessageDialogIsNamedByItsMessage) {
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/tavero_en.qm")));
    QCoreApplication::installTranslator(&english);
    const QString expected = QCoreApplication::translate("QObject", "ErrorAgentConnectionLost");
    ASSERT_NE(expected, QStringLiteral("ErrorAgentConnectionLost"));
    QString named;
    // Runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            named = AccessibleText(dialog, QAccessible::Name);
            dialog->close();
        }
    });
    AppMessageDialog::ShowMessage(QStringLiteral("ErrorAgentConnectionLost"), nullptr);
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(named, expected);
}

class EscapeTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(agent_.Start(&error)) << error;
    }

    static void PressEscape(QWidget& dialog) {
        dialog.show();
        ASSERT_TRUE(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCoreApplication::processEvents();
    }

    AgentSimulator agent_;
    ScopedAgentTimeouts timeouts_{5};
};

TEST_F(EscapeTest, InformationDialogsClose) {
    AppMessageDialog message;
    PressEscape(message);
    EXPECT_FALSE(message.isVisible());

    SpecialistInfoDialog specialist(QStringLiteral("Ana"), nullptr);
    PressEscape(specialist);
    EXPECT_FALSE(specialist.isVisible());
}

TEST_F(EscapeTest, QuestionsOfTheAgentStayUntilAnswered) {
    ConfirmUserWindow confirmUser(kConfirmationMessage, agent_.Port(), nullptr, true);
    PressEscape(confirmUser);
    EXPECT_TRUE(confirmUser.isVisible());

    ConfirmUpdateWindow confirmUpdate(agent_.Port(), nullptr, true);
    PressEscape(confirmUpdate);
    EXPECT_TRUE(confirmUpdate.isVisible());

    // The buttons still answer and close.
    QTest::mouseClick(confirmUpdate.findChild<QAbstractButton*>(QStringLiteral("CancelPushButton")),
                      Qt::LeftButton);
    EXPECT_FALSE(confirmUpdate.isVisible());
}

}  // namespace
