// The settings page against the simulated agent: what goes on the wire, in which order, and that
// every loading step it opens is ended exactly once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <ostream>
#include <thread>

#include "Communication/agenttimeouts.h"
#include "Views/settingswidget.h"
#include "configuration/configtesthelpers.h"
#include "configuration/simulatedagent.h"
#include "configuration/userhubstandin.h"
#include "fakes/fakehubserver.h"
#include "fakes/faketranslator.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"

using tavero::orv::agentsim::Hub;
using tavero::orv::communication::HubType;
using namespace std::chrono_literals;

namespace {

const char* const kSettingKeys[] = {"SettingConfirmation", "SettingOneTimePassword", "SettingHostUrl",
                                    "SettingGroupCode", "SettingFixedPassword"};

// The message of a save that stopped at write `failedAt` (0-based, in the order 1203, 1202, 1204,
// 1301, 1201) of `writes`: why, then every setting not saved (keys: no translator is loaded).
QString NotSavedMessage(const char* why, int failedAt, int writes) {
    QStringList lines{QString::fromUtf8(why), QStringLiteral("SettingsNotSaved")};
    for (int i = failedAt; i < writes; ++i) {
        lines << QStringLiteral("- ") + QString::fromLatin1(kSettingKeys[i]);
    }
    return lines.join(QLatin1Char('\n'));
}

class SettingsPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(agent_.Started());
        auto manager = agent_.Connect(HubType::User);
        ASSERT_NE(manager, nullptr);
        standIn_ = std::make_unique<configtest::UserHubStandIn>(agent_.Port(), manager);
        page_ = std::make_unique<SettingsWidget>(standIn_->Session());
        started_ = std::make_unique<QSignalSpy>(page_.get(), &SettingsWidget::LoadingStarted);
        completed_ = std::make_unique<QSignalSpy>(page_.get(), &SettingsWidget::LoadingCompleted);
    }
    void TearDown() override {
        // No agent message may reach the page while it is destroyed.
        standIn_->Stop();
        page_.reset();
        standIn_.reset();
    }

    template <typename T>
    T* Find(const char* name) {
        return page_->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }

    // OK returns at once; the save goes on through the event loop until it has ended.
    void ClickOkAndWait() {
        Find<QPushButton>("OkPushButton")->click();
        ASSERT_TRUE(configtest::WaitFor([&] { return !page_->IsSaving(); }));
    }
    bool WaitForMessages(int count) {
        return configtest::WaitFor([&] { return watcher_.Seen().size() >= count; });
    }

    // Every step the page started was ended, by the page, once.
    bool WaitUntilEveryStepEnded() {
        return configtest::WaitFor([&] { return started_->count() == completed_->count(); });
    }

    // Fills the form as the agent holds it, and forgets the signals and records of that.
    void LoadForm() {
        page_->RefreshConfiguration();
        ASSERT_TRUE(WaitUntilEveryStepEnded());
        started_->clear();
        completed_->clear();
        recordsBefore_ = agent_.Sim().Records().Size();
    }

    configtest::ScopedAgentTimeouts timeouts_{5};
    ModalDialogWatcher watcher_;
    configtest::SimulatedAgent agent_;
    std::unique_ptr<configtest::UserHubStandIn> standIn_;
    std::unique_ptr<SettingsWidget> page_;
    std::unique_ptr<QSignalSpy> started_;
    std::unique_ptr<QSignalSpy> completed_;
    std::size_t recordsBefore_ = 0;
};

TEST_F(SettingsPageTest, RefreshReadsEveryValueInOrderAndFillsTheForm) {
    agent_.Sim().UpdateValues([](auto& values) {
        values.fixedPasswordConfigured = true;
        values.confirmationRequired = false;
        values.oneTimePasswordEnabled = true;
        values.hostUrl = "https://help.example.org";
        values.groupCode = "GRP-9";
    });
    const std::size_t from = agent_.Sim().Records().Size();

    page_->RefreshConfiguration();

    // Five reads, each announced before it goes out; none is awaited.
    EXPECT_EQ(started_->count(), 5);
    ASSERT_TRUE(agent_.WaitForInvocations(Hub::User, 5, from));
    EXPECT_EQ(agent_.UserTypeCodes(from), std::vector<int>({1206, 1207, 1209, 1205, 1300}));
    for (const auto& invocation : agent_.Invocations(Hub::User, from)) {
        EXPECT_EQ(invocation.at("target"), "ProcessRequest");
        EXPECT_EQ(invocation.at("arguments").at(0).at("Request"), "{}");  // a JSON string, not an object
    }

    ASSERT_TRUE(configtest::WaitFor(
        [&] { return !Edit("AuthorizationRandomOnePasswordLineEdit")->text().isEmpty(); }));
    EXPECT_EQ(Edit("UrlHostLineEdit")->text(), QStringLiteral("https://help.example.org"));
    EXPECT_EQ(Edit("GroupCodeLineEdit")->text(), QStringLiteral("GRP-9"));
    EXPECT_EQ(Edit("AuthorizationInputPasswordLineEdit")->text(), QStringLiteral("........"));
    EXPECT_EQ(Edit("AuthorizationInputPasswordConfirmLineEdit")->text(), QStringLiteral("........"));
    EXPECT_FALSE(Find<QCheckBox>("AuthorizationConfirmUserCheckBox")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("IsOneTimePasswordEnabledCheckBox")->isChecked());
    EXPECT_TRUE(Find<QWidget>("AuthorizationRandomOnePasswordFrame")->isVisibleTo(page_.get()));

    // Switching the box on asks for the one-time password once: one 1209 push, one 1200 read.
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    EXPECT_TRUE(agent_.Sim().Records().WaitFor([](const auto&) { return true; }, 200ms, from + 6) ==
                std::nullopt);
    EXPECT_EQ(agent_.UserTypeCodes(from), std::vector<int>({1206, 1207, 1209, 1205, 1300, 1200}));
    EXPECT_EQ(started_->count(), 6);
    EXPECT_EQ(completed_->count(), 6);  // each read's step ended once, when its answer came
    EXPECT_TRUE(watcher_.Seen().isEmpty());
}

TEST_F(SettingsPageTest, AnsweredReadsAreNotEndedAgainWhenTheirTimeOutPasses) {
    configtest::ScopedAgentTimeouts shortRequests(1);
    page_->RefreshConfiguration();
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    const int ended = completed_->count();
    EXPECT_FALSE(completed_->wait(1800));
    EXPECT_EQ(completed_->count(), ended);
}

// The agent never answers the first reads: once they timed out, a new read of each value and
// its answer end that new read's step at once (the old read holds nothing).
TEST_F(SettingsPageTest, TimedOutReadNeverHoldsALaterReadsStep) {
    configtest::ScopedAgentTimeouts shortRequests(1);
    agent_.Sim().SetAnswering(Hub::User, false);
    page_->RefreshConfiguration();
    ASSERT_TRUE(configtest::WaitFor([&] { return completed_->count() == 5; }, 5000));

    page_->RefreshConfiguration();
    ASSERT_EQ(started_->count(), 10);
    // The answers the main window hands over, as the agent messages of the second reads.
    page_->OnHostUrlChanged(QStringLiteral("https://a.test"));
    page_->OnGroupCodeChanged(QStringLiteral("G"));
    page_->OnMainPasswordConfigured(true);
    page_->OnRequireConfirmationConfigured(false);
    page_->OnOneTimePasswordConfigured(false);
    EXPECT_EQ(completed_->count(), 10);
    agent_.Sim().SetAnswering(Hub::User, true);
}

// A newer read of a value ends the older read's step at once: two refreshes in a row leave five
// steps, which the five answers end.
TEST_F(SettingsPageTest, NewerReadOfTheSameValueSupersedesTheOlder) {
    agent_.Sim().SetAnswering(Hub::User, false);
    page_->RefreshConfiguration();
    page_->RefreshConfiguration();
    EXPECT_EQ(started_->count(), 10);
    EXPECT_EQ(completed_->count(), 5);
    page_->OnHostUrlChanged(QStringLiteral("https://a.test"));
    page_->OnHostUrlChanged(QStringLiteral("https://a.test"));  // the older read's late answer
    EXPECT_EQ(completed_->count(), 6);
    page_->OnConnectionLost();
    EXPECT_EQ(completed_->count(), 10);
    agent_.Sim().SetAnswering(Hub::User, true);
}

TEST_F(SettingsPageTest, UnansweredReadsEndTheirStepsAfterTheRequestTimeOut) {
    configtest::ScopedAgentTimeouts shortRequests(1);
    tavero::orv::testing::LogCapture log;
    agent_.Sim().SetAnswering(Hub::User, false);

    page_->RefreshConfiguration();
    ASSERT_EQ(started_->count(), 5);
    EXPECT_EQ(completed_->count(), 0);

    // The spinner must not stay up for ever: the page ends the five steps itself.
    ASSERT_TRUE(configtest::WaitFor([&] { return completed_->count() == 5; }, 5000));
    EXPECT_EQ(log.Count("warning No answer to configuration read"), 5);
    EXPECT_TRUE(watcher_.Seen().isEmpty());
    agent_.Sim().SetAnswering(Hub::User, true);
}

struct SaveCase {
    const char* name;
    const char* password;
    const char* confirmation;
    bool passwordSent;
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) {
    return out << c.name;
}

class SettingsSaveTest : public SettingsPageTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SettingsSaveTest, WritesGoOutAwaitedInOrderThenEverythingIsReadAgain) {
    const auto& c = GetParam();
    agent_.Sim().UpdateValues([](auto& values) { values.fixedPasswordConfigured = true; });
    LoadForm();
    tavero::orv::testing::LogCapture log;
    Edit("UrlHostLineEdit")->setText(QStringLiteral("http://LocalHost:8080/api"));
    Edit("GroupCodeLineEdit")->setText(QStringLiteral("Gr\u00fcppe 7"));
    Find<QCheckBox>("AuthorizationConfirmUserCheckBox")->setChecked(true);
    Edit("AuthorizationInputPasswordLineEdit")->setText(QString::fromUtf8(c.password));
    Edit("AuthorizationInputPasswordConfirmLineEdit")->setText(QString::fromUtf8(c.confirmation));

    ClickOkAndWait();

    // The writes went out one after the other, each once the one before was answered; the reads follow.
    std::vector<int> expected = {1203, 1202, 1204, 1301};
    if (c.passwordSent) {
        expected.push_back(1201);
    }
    const std::size_t writes = expected.size();
    for (int read : {1206, 1207, 1209, 1205, 1300}) {
        expected.push_back(read);
    }
    ASSERT_TRUE(agent_.WaitForInvocations(Hub::User, expected.size(), recordsBefore_));
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), expected);
    EXPECT_EQ(agent_.RequestText(1203, recordsBefore_), R"({"IsRequired":true})");
    EXPECT_EQ(agent_.RequestText(1202, recordsBefore_), R"({"Enabled":false})");
    EXPECT_EQ(agent_.RequestText(1204, recordsBefore_), R"({"Url":"http://LocalHost:8080/api"})");
    EXPECT_EQ(agent_.RequestText(1301, recordsBefore_), "{\"Code\":\"Gr\xC3\xBCppe 7\"}");
    if (c.passwordSent) {
        EXPECT_EQ(agent_.RequestText(1201, recordsBefore_),
                  std::string(R"({"Password":")") + c.password + "\"}");
    }

    const auto values = agent_.Sim().Values();
    EXPECT_TRUE(values.confirmationRequired);
    EXPECT_EQ(values.hostUrl, "http://LocalHost:8080/api");
    EXPECT_EQ(values.groupCode, "Gr\xC3\xBCppe 7");
    EXPECT_EQ(values.fixedPassword, c.passwordSent ? c.password : "");

    // Each write's step was ended by the page (the next write's step taking its place, the last
    // one with the save); each read's by its answer.
    EXPECT_GE(completed_->count(), static_cast<int>(writes));
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    EXPECT_EQ(started_->count(), static_cast<int>(writes) + 5);
    EXPECT_TRUE(watcher_.Seen().isEmpty());
    EXPECT_EQ(Edit("AuthorizationInputPasswordLineEdit")->text(), QStringLiteral("........"));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.find(c.password), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, SettingsSaveTest,
                         testing::Values(SaveCase{"NewPassword", "N3w-Passw0rd!", "N3w-Passw0rd!", true},
                                         SaveCase{"UnchangedPlaceholder", "........", "whatever", false},
                                         SaveCase{"PlaceholderWithEmptyConfirmation", "........", "", false}),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SettingsPageTest, InvalidFormSendsNothing) {
    LoadForm();
    Edit("UrlHostLineEdit")->setText(QStringLiteral("http://server"));
    Edit("GroupCodeLineEdit")->clear();
    Edit("AuthorizationInputPasswordLineEdit")->setText(QStringLiteral("short"));
    Edit("AuthorizationInputPasswordConfirmLineEdit")->setText(QStringLiteral("short"));
    Find<QPushButton>("OkPushButton")->click();
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(watcher_.Seen(), QStringList({"CONFIGURATION_IS_NOT_VALID\nGroupCodeEmpty\nPasswordLength"}));
    EXPECT_TRUE(agent_.Sim().Records().WaitFor([](const auto&) { return true; }, 300ms, recordsBefore_) ==
                std::nullopt);
    EXPECT_EQ(started_->count(), 0);
}

TEST_F(SettingsPageTest, CancelReloadsTheAgentsValues) {
    LoadForm();
    Edit("UrlHostLineEdit")->setText(QStringLiteral("http://typed.example"));
    Find<QPushButton>("CancelPushButton")->click();
    ASSERT_TRUE(agent_.WaitForInvocations(Hub::User, 5, recordsBefore_));
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), std::vector<int>({1206, 1207, 1209, 1205, 1300}));
    ASSERT_TRUE(configtest::WaitFor([&] {
        return Edit("UrlHostLineEdit")->text() == QString::fromStdString(agent_.Sim().Values().hostUrl);
    }));
}

TEST_F(SettingsPageTest, OneTimePasswordControlsAskForAFreshPassword) {
    agent_.Sim().UpdateValues([](auto& values) { values.oneTimePasswordEnabled = true; });
    LoadForm();
    const QString first = Edit("AuthorizationRandomOnePasswordLineEdit")->text();
    ASSERT_EQ(first.size(), 8);
    Find<QPushButton>("RefreshOneTimePasswordPushButton")->click();
    EXPECT_EQ(started_->count(), 1);
    ASSERT_TRUE(agent_.WaitForInvocations(Hub::User, 1, recordsBefore_));
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), std::vector<int>({1200}));
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    EXPECT_NE(Edit("AuthorizationRandomOnePasswordLineEdit")->text(), first);
}

// The agent stops answering: the first write's time-out ends the save. The window stays live
// meanwhile (a timer on the UI thread keeps firing), nothing after that write is sent, one clear
// error is shown, and the form keeps what the user typed.
TEST_F(SettingsPageTest, TimedOutWriteEndsTheSaveWithOneErrorWithoutFreezing) {
    configtest::ScopedAgentTimeouts shortRequests(1);
    LoadForm();
    Edit("UrlHostLineEdit")->setText(QStringLiteral("http://typed.example"));
    Edit("AuthorizationInputPasswordLineEdit")->setText(QStringLiteral("Valid-Passw0rd"));
    Edit("AuthorizationInputPasswordConfirmLineEdit")->setText(QStringLiteral("Valid-Passw0rd"));
    tavero::orv::testing::LogCapture log;
    agent_.Sim().SetAnswering(Hub::User, false);
    Find<QPushButton>("OkPushButton")->click();
    // The click returned at once: the save goes on while the window takes events. A second save
    // tried meanwhile is not started.
    EXPECT_TRUE(page_->IsSaving());
    EXPECT_FALSE(Find<QPushButton>("OkPushButton")->isEnabled());
    page_->findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
    QMetaObject::invokeMethod(Find<QPushButton>("OkPushButton"), "click");
    ASSERT_TRUE(configtest::WaitFor([&] { return !page_->IsSaving(); }, 5000));
    ASSERT_TRUE(WaitForMessages(1));

    EXPECT_EQ(watcher_.Seen(), QStringList({NotSavedMessage("ApplicationFailed", 0, 5)}));
    EXPECT_EQ(log.Count("info Error setting requires confirmation: Request timeout"), 1);
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), std::vector<int>({1203}));
    EXPECT_EQ(completed_->count(), 1);
    EXPECT_EQ(started_->count(), 1);  // no closing refresh
    EXPECT_EQ(Edit("UrlHostLineEdit")->text(), QStringLiteral("http://typed.example"));
    EXPECT_EQ(Edit("AuthorizationInputPasswordLineEdit")->text(), QStringLiteral("Valid-Passw0rd"));
    EXPECT_FALSE(page_->IsSaving());
    agent_.Sim().SetAnswering(Hub::User, true);
}

// The connection ends while a write waits: the save stops there and says why.
TEST_F(SettingsPageTest, LostConnectionDuringASaveStopsItWithTheLostKey) {
    agent_.Sim().UpdateValues([](auto& values) { values.fixedPasswordConfigured = true; });
    LoadForm();
    Edit("UrlHostLineEdit")->setText(QStringLiteral("http://typed.example"));
    agent_.Sim().SetAnswering(Hub::User, false);
    Find<QPushButton>("OkPushButton")->click();
    ASSERT_TRUE(agent_.WaitForInvocations(Hub::User, 1, recordsBefore_));
    agent_.Sim().DropConnections(Hub::User);
    ASSERT_TRUE(configtest::WaitFor([&] { return !page_->IsSaving(); }));
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(watcher_.Seen(), QStringList({NotSavedMessage("ErrorAgentConnectionLost", 0, 4)}));
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), std::vector<int>({1203}));
    EXPECT_EQ(Edit("UrlHostLineEdit")->text(), QStringLiteral("http://typed.example"));
    agent_.Sim().SetAnswering(Hub::User, true);
}

// A value the agent sends while the user is typing in that field leaves the field alone; the
// others show the agent's values. Cancel then puts the agent's value back.
TEST_F(SettingsPageTest, BackgroundRefreshKeepsWhatTheUserIsTyping) {
    LoadForm();
    page_->show();
    QLineEdit* url = Edit("UrlHostLineEdit");
    url->clear();
    QTest::keyClicks(url, QStringLiteral("http://typing.example"));
    agent_.Sim().UpdateValues([](auto& values) {
        values.hostUrl = "https://agent.example";
        values.groupCode = "AGENT-G";
    });
    page_->RefreshKeepingEdits();
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    EXPECT_EQ(url->text(), QStringLiteral("http://typing.example"));
    EXPECT_EQ(Edit("GroupCodeLineEdit")->text(), QStringLiteral("AGENT-G"));

    Find<QPushButton>("CancelPushButton")->click();
    ASSERT_TRUE(configtest::WaitFor([&] { return url->text() == QStringLiteral("https://agent.example"); }));
}

// Answers scripted by the test: the agent refusing a write the page accepted, or answering
// without a result. A refused write is a failure: its message key is shown (ApplicationFailed
// when it gives none), nothing after it is sent, and the form keeps the user's input.
struct RefusalCase {
    const char* name;
    int refusedWrite;    // 0-based, in the order 1203, 1202, 1204, 1301, 1201
    const char* answer;  // completion record for that write
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class WriteRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(WriteRefusalTest, ShowsTheAgentsMessageThroughTheCatalogueAndKeepsTheInput) {
    using tavero::orv::testing::FakeHubServer;
    FakeHubServer hub;
    auto manager = std::make_shared<tavero::orv::communication::WebSocketRequestManager>();
    ASSERT_TRUE(manager->Start("127.0.0.1", hub.Port(), HubType::User, 5));
    ASSERT_TRUE(hub.NextText().has_value());  // the protocol handshake
    FakeTranslator translator;
    translator.Add("QObject", "PasswordLength", QStringLiteral("Between 12 and 50 characters"));
    ModalDialogWatcher watcher;
    configtest::UserHubStandIn standIn(hub.Port(), manager);
    SettingsWidget page(standIn.Session());
    QSignalSpy started(&page, &SettingsWidget::LoadingStarted);
    page.findChild<QLineEdit*>(QStringLiteral("UrlHostLineEdit"))->setText(QStringLiteral("http://a.bc"));
    page.findChild<QLineEdit*>(QStringLiteral("GroupCodeLineEdit"))->setText(QStringLiteral("G"));
    page.findChild<QLineEdit*>(QStringLiteral("AuthorizationInputPasswordLineEdit"))
        ->setText(QStringLiteral("Valid-Passw0rd"));
    page.findChild<QLineEdit*>(QStringLiteral("AuthorizationInputPasswordConfirmLineEdit"))
        ->setText(QStringLiteral("Valid-Passw0rd"));

    // The agent: successful writes up to the refused one, then the scripted answer.
    const int refused = GetParam().refusedWrite;
    std::thread agent([&hub, refused, answer = std::string(GetParam().answer)] {
        const std::string ok =
            std::string(R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})") + "\x1e";
        for (int i = 0; i <= refused; ++i) {
            if (!hub.NextText()) {
                return;
            }
            hub.SendText(i < refused ? ok : answer + "\x1e");
        }
    });
    page.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
    ASSERT_TRUE(configtest::WaitFor([&] { return !page.IsSaving(); }));
    agent.join();
    ASSERT_TRUE(configtest::WaitFor([&] { return !watcher.Seen().isEmpty(); }));

    // The translated "SettingsNotSaved" of the English catalogue is not loaded here: keys show.
    QString shown = NotSavedMessage(GetParam().shown, refused, 5);
    EXPECT_EQ(watcher.Seen(), QStringList{shown});
    EXPECT_EQ(started.count(), refused + 1);  // no write after the refused one, no closing refresh
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("UrlHostLineEdit"))->text(),
              QStringLiteral("http://a.bc"));
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("AuthorizationInputPasswordLineEdit"))->text(),
              QStringLiteral("Valid-Passw0rd"));
    standIn.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WriteRefusalTest,
    testing::Values(
        RefusalCase{"PasswordCatalogueKey", 4,
                    R"({"type":3,"invocationId":"0","result":{"success":false,"message":"PasswordLength"}})",
                    "Between 12 and 50 characters"},
        RefusalCase{
            "PasswordPlainText", 4,
            R"({"type":3,"invocationId":"0","result":{"success":false,"message":"Refused by policy"}})",
            "Refused by policy"},
        RefusalCase{"PasswordNoResult", 4, R"({"type":3,"invocationId":"0","error":"boom"})",
                    "ApplicationFailed"},
        RefusalCase{
            "UrlRefused", 2,
            R"({"type":3,"invocationId":"0","result":{"success":false,"message":"CONFIGURATION_IS_NOT_VALID"}})",
            "CONFIGURATION_IS_NOT_VALID"},
        RefusalCase{"GroupRefusedWithoutKey", 3,
                    R"({"type":3,"invocationId":"0","result":{"success":false,"message":""}})",
                    "ApplicationFailed"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
