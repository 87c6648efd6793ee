// An agent that stops reading while the link has much to write to it: the user still opens
// Settings at once (the UI thread never waits on a write), and the write that cannot finish ends
// the connection at its deadline, after which the hub comes back as after any loss.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/websocketrequestmanager.h"
#include "Services/agentreply.h"
#include "Services/agentsession.h"
#include "Views/orvmainwindow.h"
#include "Views/settingswidget.h"
#include "agentsimulator.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/waitfor.h"

namespace stalledagenttest {
namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::communication::AgentTimeouts;
using tavero::orv::communication::CurrentAgentTimeouts;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::SetAgentTimeouts;
using tavero::orv::communication::SetReconnectPolicy;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::services::AgentReply;
using tavero::orv::services::AgentSession;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

// The program waits 30 s for a frame to be written; here a twelfth, which leaves a loaded machine
// time to fill the socket and open the page before the deadline.
constexpr auto kWriteTimeout = 2500ms;
// Frames waiting behind the one being written (768 KB): the socket is full. Well below the link's
// own bound on what may wait to be written (8 MB), which would end the connection before the
// deadline does.
constexpr std::size_t kBackedUpFrames = 32;
// A read padded to most of a record, so that few of them fill the socket.
const std::string kPadding(24 * 1024, 'p');
// Far more than any socket buffers hold: a link that never backs up fails the case instead of
// running on.
constexpr int kMostFillingRequests = 64 * 1024 * 1024 / (24 * 1024);
// Connections the deadline may end before the page's queued event has run: on a loaded machine the
// requests behind the frame that found the socket full can take longer than the deadline to queue.
// Each one lost costs a reconnect, within the back-off's cap on attempts.
constexpr int kMostRounds = 3;

class StalledAgentTest : public testing::Test {
protected:
    void SetUp() override {
        savedTimeouts_ = CurrentAgentTimeouts();
        savedPolicy_ = CurrentReconnectPolicy();
        savedOptions_ = WebSocketRequestManager::DefaultOptions();
        // Requests wait longer than the write deadline: the connection's end, not their own
        // time-outs, is what fails them.
        SetAgentTimeouts(AgentTimeouts{30});
        SetReconnectPolicy(ReconnectPolicy{{100ms, 200ms}});
        auto options = savedOptions_;
        options.writeTimeout = kWriteTimeout;
        WebSocketRequestManager::SetDefaultOptions(options);
        std::string error;
        ASSERT_TRUE(agent_.Start(&error)) << error;
        window_ = std::make_unique<OrvMainWindow>(agent_.Port(), false, nullptr);
        window_->show();
        const QString version = QString::fromStdString(agent_.Values().version);
        ASSERT_TRUE(WaitFor([&] {
            const auto* label = window_->findChild<QLabel*>(QStringLiteral("VersionNumberLabel"));
            return label != nullptr && label->text() == version;
        }));
    }
    void TearDown() override {
        window_.reset();
        agent_.Stop();
        WebSocketRequestManager::SetDefaultOptions(savedOptions_);
        SetAgentTimeouts(savedTimeouts_);
        SetReconnectPolicy(savedPolicy_);
    }

    FakePlatformIntegration platform_;
    LogCapture log_;
    ModalDialogWatcher dialogs_;
    AgentTimeouts savedTimeouts_;
    ReconnectPolicy savedPolicy_;
    WebSocketRequestManager::Options savedOptions_;
    AgentSimulator agent_;
    std::unique_ptr<OrvMainWindow> window_;
};

// Asserted by order, not by time: the page shows and a queued event runs while the write is still
// blocked, and only later does the deadline end the connection.
TEST_F(StalledAgentTest, SettingsOpenWhileAWriteIsBlockedAndTheDeadlineEndsTheConnection) {
    AgentSession* session = window_->UserSession();
    ASSERT_NE(session, nullptr);
    std::vector<std::string> order;
    QObject::connect(session, &AgentSession::Lost, window_.get(), [&order] { order.emplace_back("lost"); });

    // The agent stops reading; requests go on until the link's writes back up; then the page opens
    // and a queued event runs. Should the deadline end the connection before that event (on a
    // loaded machine even the filling can outlast it), the case begins again on the next
    // connection. A window that waited on the write would see every one end first.
    const std::string padded = nlohmann::json{{"Padding", kPadding}}.dump();
    std::uint64_t filledConnection = 0;
    std::shared_ptr<WebSocketRequestManager> manager;
    auto fillingFrom = std::chrono::steady_clock::now();
    int sent = 0;
    int ended = 0;
    std::size_t unwrittenWhenQueuedEventRan = 0;
    bool connectedWhenQueuedEventRan = false;
    std::chrono::steady_clock::duration opening{};
    for (int round = 1;; ++round) {
        ASSERT_TRUE(WaitFor([&] { return session->IsConnected(); }));
        filledConnection = session->connectionId();
        manager = session->Manager();
        ASSERT_TRUE(manager);
        agent_.SetReading(Hub::User, false);
        fillingFrom = std::chrono::steady_clock::now();
        sent = 0;
        ended = 0;
        while (session->IsConnected() && manager->UnwrittenFrames() < kBackedUpFrames) {
            ASSERT_LT(sent, kMostFillingRequests) << "the writes never backed up";
            session->Request(1700, padded, window_.get(), [&ended](const AgentReply&) { ++ended; });
            ++sent;
        }
        ASSERT_TRUE(session->IsConnected() || round < kMostRounds)
            << "the deadline ended every connection before the writes backed up";
        if (session->IsConnected()) {
            unwrittenWhenQueuedEventRan = 0;
            connectedWhenQueuedEventRan = false;
            QTimer::singleShot(0, window_.get(), [&] {
                order.emplace_back("queued event");
                unwrittenWhenQueuedEventRan = manager->UnwrittenFrames();
                connectedWhenQueuedEventRan = session->IsConnected();
            });
            const auto openedAt = std::chrono::steady_clock::now();
            window_->findChild<QAction*>(QStringLiteral("actionSettings"))->trigger();
            opening = std::chrono::steady_clock::now() - openedAt;
            auto* stack = window_->findChild<QStackedWidget*>(QStringLiteral("MainStackedWidget"));
            auto* settings = window_->findChild<SettingsWidget*>();
            ASSERT_NE(stack, nullptr);
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(stack->currentWidget(), settings);
            EXPECT_TRUE(settings->isVisible());
            order.emplace_back("settings shown");
            ASSERT_TRUE(WaitFor([&] { return std::ranges::count(order, "queued event") == 1; }));
            if ((connectedWhenQueuedEventRan && unwrittenWhenQueuedEventRan > 0) || round == kMostRounds) {
                break;  // the checks below tell what happened
            }
        }
        std::printf("[stalled agent] the deadline came %lld ms after the filling began; again\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - fillingFrom)
                                               .count()));
        ASSERT_TRUE(WaitFor([&] { return ended == sent && std::ranges::count(order, "lost") == 1; }));
        order.clear();
    }
    const auto sinceFilling =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fillingFrom);
    EXPECT_GT(unwrittenWhenQueuedEventRan, 0u)
        << "the write was no longer blocked, " << sinceFilling.count() << " ms after the filling began";
    EXPECT_TRUE(connectedWhenQueuedEventRan) << sinceFilling.count() << " ms after the filling began";

    // The deadline ends the connection: lost, and every request waiting on it fails. The link fails
    // the requests before the session hears of the loss: the last failure can come before it.
    ASSERT_TRUE(WaitFor([&] { return ended == sent; }));
    EXPECT_TRUE(WaitFor([&] { return order.size() >= 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"settings shown", "queued event", "lost"}));
    EXPECT_TRUE(log_.Contains("warning A frame to the agent could not be written within " +
                              std::to_string(kWriteTimeout.count()) + " ms; the connection ends"));
    EXPECT_TRUE(log_.Contains("warning Connection to the user hub lost; reconnecting"));
    // After the back-off's wait a new connection, which the agent reads again.
    ASSERT_TRUE(
        WaitFor([&] { return session->IsConnected() && session->connectionId() > filledConnection; }));
    EXPECT_TRUE(log_.WaitFor("info Reconnected to the user hub"));
    std::printf(
        "[stalled agent] %d requests of 24 KB backed up %zu frames; opening Settings took %lld us\n", sent,
        unwrittenWhenQueuedEventRan,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(opening).count()));
}

}  // namespace
}  // namespace stalledagenttest
