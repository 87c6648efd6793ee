// The configuration-code page against the simulated agent.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <ostream>

#include "Views/codesettingswidget.h"
#include "configuration/configtesthelpers.h"
#include "configuration/simulatedagent.h"
#include "configuration/userhubstandin.h"
#include "fakes/faketranslator.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"

using tavero::orv::agentsim::Hub;
using tavero::orv::communication::HubType;
using namespace std::chrono_literals;

namespace {

class CodeSettingsPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(agent_.Started());
        auto manager = agent_.Connect(HubType::User);
        ASSERT_NE(manager, nullptr);
        standIn_ = std::make_unique<configtest::UserHubStandIn>(agent_.Port(), manager);
        page_ = std::make_unique<CodeSettingsWidget>(standIn_->Session());
        field_ = page_->findChild<QLineEdit*>(QStringLiteral("ConfigurationCodeLineEdit"));
        // Taken last, so that what connecting put into the records is not counted as the page's
        // traffic.
        recordsBefore_ = agent_.Sim().Records().Size();
    }

    configtest::ScopedAgentTimeouts timeouts_{5};
    ModalDialogWatcher watcher_;
    configtest::SimulatedAgent agent_;
    // Declared before the page, so it is destroyed after it: the page works on the session held
    // here.
    std::unique_ptr<configtest::UserHubStandIn> standIn_;
    std::unique_ptr<CodeSettingsWidget> page_;
    QLineEdit* field_ = nullptr;
    std::size_t recordsBefore_ = 0;
};

// The code is what the user types, and the shown text is the dialog expected once the agent has
// judged it.
struct CodeCase {
    const char* name;
    const char* code;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const CodeCase& c) {
    return out << c.name;
}

// The parameter is mixed in here and not in the base fixture, so the plain tests below can use
// that fixture without one.
class CodeAnswerTest : public CodeSettingsPageTest, public testing::WithParamInterface<CodeCase> {};

TEST_P(CodeAnswerTest, SendsTheCodeAsTypedShowsTheVerdictAndClearsTheField) {
    const auto& c = GetParam();
    // Gives the message keys readable texts, so the table checks that the page translates the
    // agent's verdict. Tests without a translator see the bare key, such as UpdatedConfiguration.
    FakeTranslator translator;
    translator.Add("QObject", "UpdatedConfiguration", QStringLiteral("Updated configuration"));
    translator.Add("QObject", "WRONG_PROFILE_CODE",
                   QStringLiteral("Configuration code is not in a valid format"));
    translator.Add("QObject", "INVALID_PROFILE_REQUEST", QStringLiteral("Configuration code is required"));
    field_->setText(QString::fromUtf8(c.code));

    page_->findChild<QPushButton*>(QStringLiteral("SendPushButton"))->click();

    ASSERT_TRUE(configtest::WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
    // Comparing the whole list also rules out a second dialog.
    EXPECT_EQ(watcher_.Seen(), QStringList({QString::fromUtf8(c.shown)}));
    // The field is cleared after a refusal too; only a request that got no answer keeps it, as the
    // time-out test shows.
    EXPECT_TRUE(field_->text().isEmpty());
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), std::vector<int>({1400}));
    // Compared as text, so the code must arrive unchanged: the case with spaces expects {"Code":"
    // ORV-DEMO-0001 "}.
    EXPECT_EQ(agent_.RequestText(1400, recordsBefore_), nlohmann::json({{"Code", c.code}}).dump());
}

// The first and last rows differ only in the surrounding spaces, yet the last is refused, which
// would not happen if the page trimmed its input. The empty code is left for the agent to refuse.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeAnswerTest,
    testing::Values(CodeCase{"Accepted", "ORV-DEMO-0001", "Updated configuration"},
                    CodeCase{"Unknown", "NOPE-1", "Configuration code is not in a valid format"},
                    CodeCase{"EmptyIsSentToo", "", "Configuration code is required"},
                    CodeCase{"SpacesAreKept", " ORV-DEMO-0001 ",
                             "Configuration code is not in a valid format"}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(CodeSettingsPageTest, AcceptedCodeConfiguresTheAgent) {
    field_->setText(QStringLiteral("ORV-LAB-0002"));
    page_->findChild<QPushButton*>(QStringLiteral("SendPushButton"))->click();
    ASSERT_TRUE(configtest::WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"UpdatedConfiguration"}));
    // Looks at the agent's own values, as the dialog alone would not prove that the code took
    // effect.
    EXPECT_NE(agent_.Sim().Values().groupCode, "DEMO");
}

TEST_F(CodeSettingsPageTest, ReturnInTheFieldSendsLikeTheButton) {
    field_->setText(QStringLiteral("ORV-DEMO-0001"));
    QTest::keyClick(field_, Qt::Key_Return);
    ASSERT_TRUE(configtest::WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"UpdatedConfiguration"}));
    EXPECT_EQ(agent_.UserTypeCodes(recordsBefore_), std::vector<int>({1400}));
    EXPECT_TRUE(field_->text().isEmpty());
}

TEST_F(CodeSettingsPageTest, TimeOutShowsTheErrorTextAndKeepsTheCode) {
    // Overrides the fixture's longer timeout for this test, so the unanswered request gives up
    // sooner.
    configtest::ScopedAgentTimeouts shortRequests(1);
    agent_.Sim().SetAnswering(Hub::User, false);
    field_->setText(QStringLiteral("ORV-DEMO-0001"));
    page_->findChild<QPushButton*>(QStringLiteral("SendPushButton"))->click();
    ASSERT_TRUE(configtest::WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"Request timeout"}));
    // No verdict came, so the code stays and the user can send it again without retyping.
    EXPECT_EQ(field_->text(), QStringLiteral("ORV-DEMO-0001"));
    agent_.Sim().SetAnswering(Hub::User, true);
}

TEST_F(CodeSettingsPageTest, TheCodeNeverReachesTheLog) {
    tavero::orv::testing::LogCapture log;
    field_->setText(QStringLiteral("SECRET-CODE-42"));
    page_->findChild<QPushButton*>(QStringLiteral("SendPushButton"))->click();
    // The log names only the length: SECRET-CODE-42 has 14 characters. There is no wait, so the
    // line must already be logged when click returns.
    EXPECT_EQ(log.Count("debug Set configuration code <14 bytes hidden> sent"), 1);
    for (const auto& line : log.Lines()) {
        // Searches the whole capture, since another line could carry the code even when the one
        // above hides it.
        EXPECT_EQ(line.find("SECRET-CODE-42"), std::string::npos) << line;
    }
}

TEST_F(CodeSettingsPageTest, TheHubStopsWithItsSessionNotWithThePage) {
    // Without a connection that is known to be up, the count after the page is gone would prove
    // nothing.
    ASSERT_TRUE(agent_.Sim().WaitForConnections(Hub::User, 1, 5s));
    page_.reset();
    EXPECT_EQ(agent_.Sim().ConnectionCount(Hub::User), 1u);
    standIn_.reset();
    // The agent notices the closed connection a little later, so its count is polled, not read
    // once.
    EXPECT_TRUE(configtest::WaitFor([&] { return agent_.Sim().ConnectionCount(Hub::User) == 0; }));
}

}  // namespace
