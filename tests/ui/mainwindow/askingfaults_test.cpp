// Every way a window asks the agent, against the simulator on its bad days: an answer that takes
// its time, an error completion, a connection lost before the answer, and an agent restarted
// between the question and the answer. For each: what the user sees, exactly what the agent
// received, and that a state pushed while the request is out reaches the badge promptly.
//
// The table is one row per way and fault. A way of asking is a `Way` (how to set the window up,
// how to ask, when the window is done with its request); a row adds the expected outcome. More
// ways are added with a `Way` and their rows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/typecodes.h"
#include "Views/codesettingswidget.h"
#include "Views/orvmainwindow.h"
#include "Views/settingswidget.h"
#include "agentsimulator.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/qstringprinter.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/shortreconnectpolicy.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::RequestWithTypeCode;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::SetReconnectPolicy;
namespace typecode = tavero::orv::communication::typecode;
using namespace std::chrono_literals;

// Stands for the agent's 10 s: well inside the request time-out the cases run with.
constexpr auto kSlowAnswer = 150ms;
constexpr int kRequestSeconds = 3;
// Generous: a push normally reaches the badge in a few milliseconds.
constexpr int kBadgeBoundMs = 2000;
constexpr const char* kAgentErrorText =
    "An unexpected error occurred invoking 'ProcessRequest' on the server.";

enum class Fault { SlowAnswer, ErrorCompletion, ConnectionLost, AgentRestarted };

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::SlowAnswer:
            return "SlowAnswer";
        case Fault::ErrorCompletion:
            return "ErrorCompletion";
        case Fault::ConnectionLost:
            return "ConnectionLost";
        case Fault::AgentRestarted:
            return "AgentRestarted";
    }
    return "?";
}

class AskingFaultsTest;

// One way a window asks the agent.
struct Way {
    const char* name;
    // Brings the window to where the user asks (page open, form filled); the agent answers normally.
    std::function<void(AskingFaultsTest&)> prepare;
    // What the user does to ask.
    std::function<void(AskingFaultsTest&)> ask;
    // True once the window is done with its request (its answer or failure handled).
    std::function<bool(AskingFaultsTest&)> done;
    // The type code of the first record the way sends: the fault is applied once it arrived.
    int firstTypeCode;
};

struct Row {
    const Way* way;
    Fault fault;
    // Message boxes the user saw, in order (keys: no translator is loaded).
    QStringList shown;
    // Every "ProcessRequest" the agent (or agents, across a restart) received from the way on, as
    // "<TypeCode> <Request>", in order; the version reads that follow every connection are left out.
    std::vector<std::string> received;
    // What else the user sees afterwards (a field's text, the agent's state).
    std::function<void(AskingFaultsTest&)> check;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.way->name << "_" << FaultName(row.fault);
}

class AskingFaultsTest : public testing::TestWithParam<Row> {
public:
    void SetUp() override {
        savedPolicy_ = CurrentReconnectPolicy();
        SetReconnectPolicy(ShortReconnectPolicy({0ms, 20ms, 50ms}));
        agent_ = MakeAgent(0);
        port_ = agent_->Port();
        window_ = std::make_unique<OrvMainWindow>(port_, true, nullptr);
        window_->show();
        agent_->SetState(1);
        ASSERT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("OnlineState"); }));
    }
    void TearDown() override {
        window_.reset();
        agent_.reset();
        SetReconnectPolicy(savedPolicy_);
    }

    std::unique_ptr<AgentSimulator> MakeAgent(std::uint16_t port) {
        auto agent = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port});
        // Saving needs no new password; a known configuration code.
        agent->UpdateValues([](auto& values) { values.fixedPasswordConfigured = true; });
        agent->AddConfigurationCode("ORV-CODE", {"https://coded.tavero.test", "G1", std::nullopt});
        std::string error;
        EXPECT_TRUE(agent->Start(&error)) << error;
        return agent;
    }

    template <typename T>
    T* Child(const char* name) {
        return window_->findChild<T*>(QString::fromUtf8(name));
    }
    QLabel* Badge() { return Child<QLabel>("StateLabel"); }
    OrvMainWindow& Window() { return *window_; }
    AgentSimulator& Agent() { return *agent_; }
    bool Settled() {
        return WaitFor([&] { return window_->LoadingCounter() == 0; });
    }

    // Types into a field as a person does (the page then knows the user changed it).
    void Type(const char* field, const QString& text) {
        auto* edit = Child<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // The agent's records of the user hub from `from` on, as the rows spell them.
    static std::vector<std::string> ProcessRequests(AgentSimulator& agent, std::size_t from) {
        std::vector<std::string> out;
        const auto records = agent.Records().Snapshot();
        for (std::size_t i = from; i < records.size(); ++i) {
            const auto& record = records[i];
            if (record.hub != Hub::User || record.json.value("target", "") != "ProcessRequest") {
                continue;
            }
            const auto& envelope = record.json.at("arguments").at(0);
            const int code = envelope.value("TypeCode", 0);
            if (code == typecode::kVersion) {
                continue;
            }
            out.push_back(std::to_string(code) + " " + envelope.value("Request", ""));
        }
        return out;
    }

    void Run() {
        const Row& row = GetParam();
        row.way->prepare(*this);
        ASSERT_TRUE(Settled());
        dialogs_.Clear();
        const std::size_t from = agent_->Records().Size();

        switch (row.fault) {
            case Fault::SlowAnswer:
                agent_->SetAnswerDelay(Hub::User, kSlowAnswer);
                break;
            case Fault::ErrorCompletion:
                agent_->SetAnswerDelay(Hub::User, kSlowAnswer);
                agent_->FailAnswers(Hub::User, 5, kAgentErrorText);
                break;
            case Fault::ConnectionLost:
            case Fault::AgentRestarted:
                agent_->SetAnswering(Hub::User, false);
                break;
        }
        row.way->ask(*this);
        ASSERT_TRUE(agent_->Records().WaitFor(
            [&](const auto& record) {
                return record.hub == Hub::User && record.json.value("target", "") == "ProcessRequest" &&
                       record.json.at("arguments").at(0).value("TypeCode", 0) == row.way->firstTypeCode;
            },
            5s, from));

        // While the request is out, a state the agent pushes reaches the badge at once.
        QElapsedTimer clock;
        clock.start();
        agent_->SetState(4);
        EXPECT_TRUE(
            WaitFor([&] { return Badge()->text() == QStringLiteral("NoSupportGroupState"); }, kBadgeBoundMs))
            << "the badge took longer than " << kBadgeBoundMs << " ms";
        RecordProperty("badge_ms", static_cast<int>(clock.elapsed()));

        std::vector<std::string> received;
        switch (row.fault) {
            case Fault::SlowAnswer:
            case Fault::ErrorCompletion:
                ASSERT_TRUE(WaitFor([&] { return row.way->done(*this); }));
                break;
            case Fault::ConnectionLost:
                agent_->DropConnections(Hub::User);
                agent_->SetAnswering(Hub::User, true);
                ASSERT_TRUE(WaitFor([&] { return row.way->done(*this); }));
                break;
            case Fault::AgentRestarted: {
                // The restarted agent knows nothing of the request the old one held.
                agent_->Stop();
                const auto before = ProcessRequests(*agent_, from);
                agent_.reset();
                agent_ = MakeAgent(port_);
                received = before;
                ASSERT_TRUE(WaitFor([&] { return row.way->done(*this); }));
                break;
            }
        }
        if (row.fault == Fault::ConnectionLost || row.fault == Fault::AgentRestarted) {
            // Back on a new connection, with whatever that brings: the window reads the version
            // again and, in the same turn, an open Settings page reads its values again.
            const std::size_t versionFrom = row.fault == Fault::AgentRestarted ? 0 : from;
            ASSERT_TRUE(WaitFor([&] {
                const auto records = agent_->Records().Snapshot();
                const auto isVersionRead = RequestWithTypeCode(Hub::User, typecode::kVersion);
                return std::any_of(
                    records.begin() + static_cast<std::ptrdiff_t>(std::min(versionFrom, records.size())),
                    records.end(), isVersionRead);
            }));
        }
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(WaitFor([&] { return dialogs_.Seen().size() >= row.shown.size(); }));
        // A quiet moment with the event loop running: anything more the window would send, it sends now.
        WaitFor([] { return false; }, 200);

        const std::size_t newFrom = row.fault == Fault::AgentRestarted ? 0 : from;
        for (auto& text : ProcessRequests(*agent_, newFrom)) {
            received.push_back(std::move(text));
        }
        EXPECT_EQ(dialogs_.Seen(), row.shown);
        EXPECT_EQ(received, row.received);
        if (row.check) {
            row.check(*this);
        }
    }

private:
    FakePlatformIntegration platform_;
    tavero::orv::testing::LogCapture log_;
    ModalDialogWatcher dialogs_;
    ScopedAgentTimeouts timeouts_{kRequestSeconds};
    ReconnectPolicy savedPolicy_;
    std::unique_ptr<AgentSimulator> agent_;
    std::uint16_t port_ = 0;
    std::unique_ptr<OrvMainWindow> window_;
};

TEST_P(AskingFaultsTest, UserSeesTheOutcomeAndTheAgentGetsExactlyTheRecords) {
    Run();
}

// --- The ways of asking ---------------------------------------------------------------------

const std::vector<std::string> kReads = {"1206 {}", "1207 {}", "1209 {}", "1205 {}", "1300 {}"};
const std::vector<std::string> kWrites = {R"(1203 {"IsRequired":true})", R"(1202 {"Enabled":false})",
                                          R"(1204 {"Url":"https://saved.tavero.test"})",
                                          R"(1301 {"Code":"DEMO"})"};

std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The Settings page's message for a save stopped at its first write: why, then all four settings.
QString NotSaved(const char* why) {
    return QStringList{QString::fromUtf8(why),
                       QStringLiteral("SettingsNotSaved"),
                       QStringLiteral("- SettingConfirmation"),
                       QStringLiteral("- SettingOneTimePassword"),
                       QStringLiteral("- SettingHostUrl"),
                       QStringLiteral("- SettingGroupCode")}
        .join(QLatin1Char('\n'));
}

// Opening Settings reads its five values; the user had typed a URL that was never saved.
const Way kRead{
    "Read",
    [](AskingFaultsTest& t) {
        t.Child<QAction>("actionSettings")->trigger();
        ASSERT_TRUE(t.Settled());
        t.Type("UrlHostLineEdit", QStringLiteral("https://unsaved.tavero.test"));
    },
    [](AskingFaultsTest& t) { t.Child<QAction>("actionSettings")->trigger(); },
    [](AskingFaultsTest& t) { return t.Window().LoadingCounter() == 0; },
    typecode::kReadFixedPasswordConfigured,
};

const Way kSave{
    "SettingsSave",
    [](AskingFaultsTest& t) {
        t.Child<QAction>("actionSettings")->trigger();
        ASSERT_TRUE(t.Settled());
        t.Type("UrlHostLineEdit", QStringLiteral("https://saved.tavero.test"));
    },
    [](AskingFaultsTest& t) { t.Child<QPushButton>("OkPushButton")->click(); },
    [](AskingFaultsTest& t) { return !t.Window().findChild<SettingsWidget*>()->IsSaving(); },
    typecode::kConfirmationSwitch,
};

const Way kCode{
    "CodePage",
    [](AskingFaultsTest& t) {
        t.Child<QAction>("actionCodeSettings")->trigger();
        t.Type("ConfigurationCodeLineEdit", QStringLiteral("ORV-CODE"));
    },
    [](AskingFaultsTest& t) { t.Child<QPushButton>("SendPushButton")->click(); },
    [](AskingFaultsTest& t) { return !t.Window().findChild<CodeSettingsWidget*>()->IsSending(); },
    typecode::kConfigurationCode,
};

const Way kFullExit{
    "FullExit",
    [](AskingFaultsTest&) {},
    [](AskingFaultsTest& t) { t.Child<QAction>("actionFullQuit")->trigger(); },
    [](AskingFaultsTest& t) { return !t.Window().IsFullQuitRunning(); },
    typecode::kFullQuit,
};

std::function<void(AskingFaultsTest&)> FieldShows(const char* field, const char* text) {
    return [field, text](AskingFaultsTest& t) {
        EXPECT_EQ(t.Child<QLineEdit>(field)->text(), QString::fromUtf8(text)) << field;
    };
}

std::function<void(AskingFaultsTest&)> FullQuitReachedTheAgent(bool reached) {
    return [reached](AskingFaultsTest& t) { EXPECT_EQ(t.Agent().Values().fullQuitRequested, reached); };
}

const std::string kCodeRecord = R"(1400 {"Code":"ORV-CODE"})";
const std::string kFullQuitRecord = "1500 {}";

INSTANTIATE_TEST_SUITE_P(
    Table, AskingFaultsTest,
    testing::Values(
        // A failed read shows the agent's last value again, not the text the user did not save.
        Row{&kRead,
            Fault::SlowAnswer,
            {},
            kReads,
            FieldShows("UrlHostLineEdit", "https://support.tavero.test")},
        Row{&kRead,
            Fault::ErrorCompletion,
            {},
            kReads,
            FieldShows("UrlHostLineEdit", "https://support.tavero.test")},
        // Back on a new connection the open page reads again.
        Row{&kRead,
            Fault::ConnectionLost,
            {},
            Join(kReads, kReads),
            FieldShows("UrlHostLineEdit", "https://support.tavero.test")},
        Row{&kRead,
            Fault::AgentRestarted,
            {},
            Join(kReads, kReads),
            FieldShows("UrlHostLineEdit", "https://support.tavero.test")},

        // Saved, then read again; a failure stops at the first write, names what was not saved
        // and keeps what the user typed.
        Row{&kSave,
            Fault::SlowAnswer,
            {},
            Join(kWrites, kReads),
            FieldShows("UrlHostLineEdit", "https://saved.tavero.test")},
        Row{&kSave,
            Fault::ErrorCompletion,
            {NotSaved("ApplicationFailed")},
            {kWrites.front()},
            FieldShows("UrlHostLineEdit", "https://saved.tavero.test")},
        Row{&kSave,
            Fault::ConnectionLost,
            {NotSaved("ErrorAgentConnectionLost")},
            Join({kWrites.front()}, kReads),
            FieldShows("UrlHostLineEdit", "https://saved.tavero.test")},
        Row{&kSave,
            Fault::AgentRestarted,
            {NotSaved("ErrorAgentConnectionLost")},
            Join({kWrites.front()}, kReads),
            FieldShows("UrlHostLineEdit", "https://saved.tavero.test")},

        // The code is cleared after the agent's verdict and kept after a failure.
        Row{&kCode,
            Fault::SlowAnswer,
            {"UpdatedConfiguration"},
            {kCodeRecord},
            FieldShows("ConfigurationCodeLineEdit", "")},
        Row{&kCode,
            Fault::ErrorCompletion,
            {"ApplicationFailed"},
            {kCodeRecord},
            FieldShows("ConfigurationCodeLineEdit", "ORV-CODE")},
        Row{&kCode,
            Fault::ConnectionLost,
            {"ErrorAgentConnectionLost"},
            {kCodeRecord},
            FieldShows("ConfigurationCodeLineEdit", "ORV-CODE")},
        Row{&kCode,
            Fault::AgentRestarted,
            {"ErrorAgentConnectionLost"},
            {kCodeRecord},
            FieldShows("ConfigurationCodeLineEdit", "ORV-CODE")},

        Row{&kFullExit, Fault::SlowAnswer, {}, {kFullQuitRecord}, FullQuitReachedTheAgent(true)},
        Row{&kFullExit,
            Fault::ErrorCompletion,
            {"ApplicationFailed"},
            {kFullQuitRecord},
            FullQuitReachedTheAgent(false)},
        Row{&kFullExit, Fault::ConnectionLost, {"ErrorAgentConnectionLost"}, {kFullQuitRecord}, nullptr},
        Row{&kFullExit,
            Fault::AgentRestarted,
            {"ErrorAgentConnectionLost"},
            {kFullQuitRecord},
            FullQuitReachedTheAgent(false)}),
    [](const testing::TestParamInfo<Row>& info) {
        return std::string(info.param.way->name) + "_" + FaultName(info.param.fault);
    });

}  // namespace
