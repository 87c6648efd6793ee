// The settings page against the simulated agent: what goes on the wire, in which order, and that
// every loading step it opens is ended exactly once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <ostream>
#include <thread>

#include "Communication/agenttimeouts.h"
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

class SettingsPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(agent_.Started());
        manager_ = agent_.Connect(HubType::User);
        ASSERT_NE(manager_, nullptr);
        page_ = std::make_unique<SettingsWidget>(manager_);
        standIn_ = std::make_unique<configtest::UserHubStandIn>(manager_, page_.get());
        started_ = std::make_unique<QSignalSpy>(page_.get(), &SettingsWidget::LoadingStarted);
        completed_ = std::make_unique<QSignalSpy>(page_.get(), &SettingsWidget::LoadingCompleted);
    }
    void TearDown() override {
        // No agent message may reach the page while it is destroyed.
        if (manager_) {
            manager_->Stop();
        }
        standIn_.reset();
        page_.reset();
    }

    template <typename T>
    T* Find(const char* name) {
        return page_->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }

    // Every step the page started was ended once, by the page or by the answer to a read.
    bool WaitUntilEveryStepEnded() {
        return configtest::WaitFor(
            [&] { return started_->count() == completed_->count() + standIn_->ReadStepsEnded(); });
    }

    // Fills the form as the agent holds it, and forgets the signals and records of that.
    void LoadForm() {
        page_->RefreshConfiguration();
        ASSERT_TRUE(WaitUntilEveryStepEnded());
        started_->clear();
        completed_->clear();
        standIn_->ResetCounts();
        recordsBefore_ = agent_.Sim().Records().Size();
    }

    configtest::ScopedAgentTimeouts timeouts_{5, 5};
    ModalDialogWatcher watcher_;
    configtest::SimulatedAgent agent_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
    std::unique_ptr<SettingsWidget> page_;
    std::unique_ptr<configtest::UserHubStandIn> standIn_;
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

    // Switching the box on asks for the one-time password twice (the toggle and the slot).
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    EXPECT_EQ(agent_.UserTypeCodes(from), std::vector<int>({1206, 1207, 1209, 1205, 1300, 1200, 1200}));
    EXPECT_EQ(started_->count(), 7);
    EXPECT_EQ(completed_->count(), 0);  // every read was ended by its answer, none by the page
    EXPECT_TRUE(watcher_.Seen().isEmpty());
}

TEST_F(SettingsPageTest, AnsweredReadsAreNotEndedAgainWhenTheirTimeOutPasses) {
    configtest::ScopedAgentTimeouts shortRequests(5, 1);
    page_->RefreshConfiguration();
    ASSERT_TRUE(WaitUntilEveryStepEnded());
    EXPECT_FALSE(completed_->wait(1800));
    EXPECT_EQ(completed_->count(), 0);
}

TEST_F(SettingsPageTest, UnansweredReadsEndTheirStepsAfterTheRequestTimeOut) {
    configtest::ScopedAgentTimeouts shortRequests(5, 1);
    tavero::orv::testing::LogCapture log;
    agent_.Sim().SetAnswering(Hub::User, false);

    page_->RefreshConfiguration();
    ASSERT_EQ(started_->count(), 5);
    EXPECT_EQ(completed_->count(), 0);

    // The spinner must not stay up for ever: the page ends the five steps itself.
    ASSERT_TRUE(configtest::WaitFor([&] { return completed_->count() == 5; }, 5000));
    EXPECT_EQ(standIn_->ReadStepsEnded(), 0);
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

    Find<QPushButton>("OkPushButton")->click();

    // The writes were awaited before the click returned; the reads follow.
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

    // Each write's step was ended by the page right after its answer; each read's by its answer.
    EXPECT_EQ(completed_->count(), static_cast<int>(writes));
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

TEST_F(SettingsPageTest, TimedOutWritesAreQuietExceptThePassword) {
    configtest::ScopedAgentTimeouts shortRequests(5, 1);
    LoadForm();
    Edit("AuthorizationInputPasswordLineEdit")->setText(QStringLiteral("Valid-Passw0rd"));
    Edit("AuthorizationInputPasswordConfirmLineEdit")->setText(QStringLiteral("Valid-Passw0rd"));
    tavero::orv::testing::LogCapture log;
    agent_.Sim().SetAnswering(Hub::User, false);

    Find<QPushButton>("OkPushButton")->click();

    EXPECT_EQ(watcher_.Seen(), QStringList({"ApplicationFailed"}));
    EXPECT_EQ(log.Count("info Error setting requires confirmation: Request timeout"), 1);
    EXPECT_EQ(log.Count("info Error setting one time password enabled: Request timeout"), 1);
    EXPECT_EQ(log.Count("info Error setting url configuration: Request timeout"), 1);
    EXPECT_EQ(log.Count("info Error setting support group: Request timeout"), 1);
    EXPECT_EQ(log.Count("info Error setting main password: Request timeout"), 1);
    EXPECT_EQ(completed_->count(), 5);  // the five writes, ended by the page whatever happened
    EXPECT_EQ(started_->count(), 10);   // and the five reads of the closing refresh
    agent_.Sim().SetAnswering(Hub::User, true);
}

// Answers scripted by the test: the agent refusing a password the page accepted, or answering
// without a result.
struct RefusalCase {
    const char* name;
    const char* answer;  // completion record for the password write
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class PasswordRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PasswordRefusalTest, ShowsTheAgentsMessageThroughTheCatalogue) {
    using tavero::orv::testing::FakeHubServer;
    FakeHubServer hub;
    auto manager = std::make_shared<tavero::orv::communication::WebSocketRequestManager>();
    ASSERT_TRUE(manager->Start("127.0.0.1", hub.Port(), HubType::User, 5));
    ASSERT_TRUE(hub.NextText().has_value());  // the protocol handshake
    FakeTranslator translator;
    translator.Add("QObject", "PasswordLength", QStringLiteral("Between 12 and 50 characters"));
    ModalDialogWatcher watcher;
    SettingsWidget page(manager);
    page.findChild<QLineEdit*>(QStringLiteral("UrlHostLineEdit"))->setText(QStringLiteral("http://a.bc"));
    page.findChild<QLineEdit*>(QStringLiteral("GroupCodeLineEdit"))->setText(QStringLiteral("G"));
    page.findChild<QLineEdit*>(QStringLiteral("AuthorizationInputPasswordLineEdit"))
        ->setText(QStringLiteral("Valid-Passw0rd"));
    page.findChild<QLineEdit*>(QStringLiteral("AuthorizationInputPasswordConfirmLineEdit"))
        ->setText(QStringLiteral("Valid-Passw0rd"));

    // The agent: four successful writes, then the scripted answer to the password.
    std::thread agent([&hub, answer = std::string(GetParam().answer)] {
        const std::string ok =
            std::string(R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})") + "\x1e";
        for (int i = 0; i < 5; ++i) {
            if (!hub.NextText()) {
                return;
            }
            hub.SendText(i < 4 ? ok : answer + "\x1e");
        }
    });
    page.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
    agent.join();

    ASSERT_GE(watcher.Seen().size(), 1);
    EXPECT_EQ(watcher.Seen().front(), QString::fromUtf8(GetParam().shown));
    manager->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordRefusalTest,
    testing::Values(
        RefusalCase{"CatalogueKey",
                    R"({"type":3,"invocationId":"0","result":{"success":false,"message":"PasswordLength"}})",
                    "Between 12 and 50 characters"},
        RefusalCase{
            "PlainText",
            R"({"type":3,"invocationId":"0","result":{"success":false,"message":"Refused by policy"}})",
            "Refused by policy"},
        RefusalCase{"NoResult", R"({"type":3,"invocationId":"0","error":"boom"})", ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
