// Page and window behaviour that needs no agent: local checks, and what the user sees when the
// agent cannot be reached at all.
#include <gtest/gtest.h>

#include <ostream>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "Views/codesettingswidget.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/settingswidget.h"
#include "configuration/configtesthelpers.h"
#include "fakes/faketranslator.h"
#include "fakes/modaldialogwatcher.h"

namespace {

// A settings page without an agent connection (the main window's hub could not be opened).
class DisconnectedSettingsTest : public testing::Test {
protected:
    void Fill(const char* url, const char* group, const char* password, const char* confirmation) {
        Edit("UrlHostLineEdit")->setText(QString::fromUtf8(url));
        Edit("GroupCodeLineEdit")->setText(QString::fromUtf8(group));
        Edit("AuthorizationInputPasswordLineEdit")->setText(QString::fromUtf8(password));
        Edit("AuthorizationInputPasswordConfirmLineEdit")->setText(QString::fromUtf8(confirmation));
    }
    QLineEdit* Edit(const char* name) { return page_.findChild<QLineEdit*>(QString::fromLatin1(name)); }
    void ClickOk() { page_.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click(); }

    ModalDialogWatcher watcher_;
    SettingsWidget page_{nullptr};
    QSignalSpy started_{&page_, &SettingsWidget::LoadingStarted};
    QSignalSpy completed_{&page_, &SettingsWidget::LoadingCompleted};
};

struct ValidationCase {
    const char* name;
    const char* url;
    const char* group;
    const char* password;
    const char* confirmation;
    const char* dialog;
};

std::ostream& operator<<(std::ostream& out, const ValidationCase& c) {
    return out << c.name;
}

class SettingsValidationTest : public DisconnectedSettingsTest,
                               public testing::WithParamInterface<ValidationCase> {};

TEST_P(SettingsValidationTest, ListsEveryFailedCheckInOneDialogAndSendsNothing) {
    const auto& c = GetParam();
    FakeTranslator translator;
    translator.Add("QObject", "CONFIGURATION_IS_NOT_VALID", QStringLiteral("Invalid URL"));
    translator.Add("QObject", "GroupCodeEmpty", QStringLiteral("Require group code"));
    translator.Add("QObject", "PasswordLength", QStringLiteral("Password requires 12 to 50 characters"));
    translator.Add("QObject", "PasswordEmpty", QStringLiteral("Password required"));
    translator.Add("QObject", "PasswordNoConfirm", QStringLiteral("Confirmation does not match password"));
    Fill(c.url, c.group, c.password, c.confirmation);

    ClickOk();

    ASSERT_TRUE(WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
    ASSERT_EQ(watcher_.Seen().size(), 1);
    EXPECT_EQ(watcher_.Seen().front(), QString::fromUtf8(c.dialog));
    EXPECT_EQ(started_.count(), 0);
    EXPECT_EQ(completed_.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, SettingsValidationTest,
    testing::Values(ValidationCase{"AllThreeInOrder", "http://server", "", "short", "short",
                                   "Invalid URL\nRequire group code\nPassword requires 12 to 50 characters"},
                    ValidationCase{"NoFixedPasswordYet", "http://a.bc", "G1", "", "", "Password required"},
                    ValidationCase{"MismatchOnlyForAValidPassword", "http://a.bc", "G1", "Abcdefghij1!",
                                   "Abcdefghij1?", "Confirmation does not match password"},
                    ValidationCase{"PolicyMessageWinsOverMismatch", "http://a.bc", "G1", "Abc", "xyz",
                                   "Password requires 12 to 50 characters"},
                    // The sentinel is compared exactly: seven dots are a (too short) new password.
                    ValidationCase{"SevenDotsAreAPassword", "http://a.bc", "G1", ".......", ".......",
                                   "Password requires 12 to 50 characters"},
                    // The untranslated key is shown as it is.
                    ValidationCase{"UntranslatedKeyShownAsIs", "http://a.bc", "G1", " Abcdefghij1",
                                   " Abcdefghij1", "PasswordNotSpaceAround"}),
    [](const testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

// Without a connection every write would fail: OK says why once, sends nothing and keeps the form.
// The agent was never reached here, so nothing was lost: it is not reachable yet.
TEST_F(DisconnectedSettingsTest, OkRefusesOnceAndKeepsTheInput) {
    for (const char* password : {"........", "Abcdefghij1!"}) {
        watcher_.Clear();
        Fill("http://a.bc", "G1", password, password);
        ClickOk();
        ASSERT_TRUE(WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
        EXPECT_EQ(watcher_.Seen(), QStringList({"ErrorAgentNotReachableYet"})) << password;
        EXPECT_EQ(started_.count(), 0);
        EXPECT_EQ(Edit("UrlHostLineEdit")->text(), QStringLiteral("http://a.bc"));
        EXPECT_EQ(Edit("AuthorizationInputPasswordLineEdit")->text(), QString::fromUtf8(password));
    }
}

TEST_F(DisconnectedSettingsTest, UnsendableReadsEndTheirStepAndReport) {
    page_.RefreshConfiguration();
    EXPECT_EQ(started_.count(), 1);  // the refresh stops at the first read that cannot go out
    EXPECT_EQ(completed_.count(), 1);
    ASSERT_TRUE(WaitFor([&] { return watcher_.Seen().size() == 1; }));
    page_.findChild<QPushButton*>(QStringLiteral("RefreshOneTimePasswordPushButton"))->click();
    EXPECT_EQ(started_.count(), 2);
    EXPECT_EQ(completed_.count(), 2);
    // The first notice was closed before the second failure: a notice of its own, and neither
    // waited for the user.
    ASSERT_TRUE(WaitFor([&] { return watcher_.Seen().size() == 2; }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"ApplicationFailed", "ApplicationFailed"}));
}

TEST_F(DisconnectedSettingsTest, CopyPutsTheOneTimePasswordOnTheClipboardEvenWhenEmpty) {
    auto* copy = page_.findChild<QPushButton*>(QStringLiteral("CopyOneTimePasswordPushButton"));
    page_.OnOneTimePasswordChanged(QStringLiteral("R4nd0m"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("R4nd0m"));
    page_.OnOneTimePasswordChanged(QString());
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString());
}

TEST_F(DisconnectedSettingsTest, PushedValuesFillTheForm) {
    page_.OnHostUrlChanged(QStringLiteral("https://a.bc"));
    page_.OnGroupCodeChanged(QStringLiteral("G7"));
    page_.OnRequireConfirmationConfigured(true);
    page_.OnOneTimePasswordChanged(QStringLiteral("otp"));
    EXPECT_EQ(Edit("UrlHostLineEdit")->text(), QStringLiteral("https://a.bc"));
    EXPECT_EQ(Edit("GroupCodeLineEdit")->text(), QStringLiteral("G7"));
    EXPECT_TRUE(page_.findChild<QCheckBox*>(QStringLiteral("AuthorizationConfirmUserCheckBox"))->isChecked());
    EXPECT_EQ(Edit("AuthorizationRandomOnePasswordLineEdit")->text(), QStringLiteral("otp"));
    page_.OnRequireConfirmationConfigured(false);
    EXPECT_FALSE(
        page_.findChild<QCheckBox*>(QStringLiteral("AuthorizationConfirmUserCheckBox"))->isChecked());
}

TEST(DisconnectedCodeSettingsTest, TransportFailureShowsItsTextAndKeepsTheCode) {
    ModalDialogWatcher watcher;
    CodeSettingsWidget page(nullptr);
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("ConfigurationCodeLineEdit"));
    field->setText(QStringLiteral(" CODE-1 "));
    page.findChild<QPushButton*>(QStringLiteral("SendPushButton"))->click();
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList({"Manager not running"}));
    EXPECT_EQ(field->text(), QStringLiteral(" CODE-1 "));
}

// Nobody listens on the agent port: the windows come up at once without a connection, and an
// answer that cannot be delivered within the request time-out is reported.
class UnreachableHubTest : public testing::Test {
protected:
    configtest::ScopedAgentTimeouts timeouts_{1};
    ModalDialogWatcher watcher_;
    const int port_ = configtest::UnusedLoopbackPort();
};

TEST_F(UnreachableHubTest, SessionWindowShowsTheRequestAndReportsAnAnswerItCannotDeliver) {
    const QString message =
        QString::fromLatin1(QByteArray(R"({"Identifier":"i","UserName":"anna"})").toBase64());
    ConfirmUserWindow window(message, port_, nullptr, true);
    EXPECT_TRUE(watcher_.Seen().isEmpty());
    EXPECT_FALSE(window.IsConnected());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text(),
              QStringLiteral("ANNA"));
    window.setModal(false);  // shown non-modally so that the watcher leaves it alone
    window.setWindowModality(Qt::NonModal);
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
    EXPECT_FALSE(window.isVisible());
    // Settled once the user has closed the notice, which the watcher does.
    EXPECT_TRUE(configtest::WaitFor([&] { return window.IsSettled(); }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"ErrorAuthorizationConnection"}));
}

TEST_F(UnreachableHubTest, UpdateWindowReportsAnAnswerItCannotDeliver) {
    ConfirmUpdateWindow window(port_, nullptr, true);
    EXPECT_TRUE(watcher_.Seen().isEmpty());
    EXPECT_FALSE(window.IsConnected());
    for (const char* button : {"OkPushButton", "CancelPushButton"}) {
        window.show();
        window.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(window.isVisible()) << button;
    }
    // Both answers wait for the same hub, and fail together.
    EXPECT_TRUE(configtest::WaitFor([&] { return window.IsSettled(); }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"ErrorUpdatesConnection"}));
}

}  // namespace
