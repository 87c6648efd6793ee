// No agent at start (at login agents often come up late): the start goes on at once with the
// tray icon and NO SERVICE, requests fail at once with the lost-connection text, and the hub
// keeps trying in the background.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <chrono>
#include <optional>

#include "Communication/agenttimeouts.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Services/agentsession.h"
#include "Views/mainwidget.h"
#include "Views/orvmainwindow.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::communication::RequestFailure;
using tavero::orv::testing::LogCapture;

// A loopback port on which nothing listens (taken from the system, then released).
int UnusedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

TEST(OrvMainWindowWithoutAgent, StartGoesOnWithTheTrayIconAndNoService) {
    // The usual request wait, far longer than the case: the start must not wait for the agent.
    const ScopedAgentTimeouts usualRequests(30);
    LogCapture log;
    ModalDialogWatcher watcher;

    {
        QElapsedTimer started;
        started.start();
        OrvMainWindow window(UnusedPort(), true, nullptr);
        EXPECT_LT(started.elapsed(), 60'000);  // nowhere near a request's 30-second wait

        EXPECT_TRUE(watcher.Seen().isEmpty());
        EXPECT_FALSE(log.Contains("error Fatal error starting agent communication"));
        auto* tray = window.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(tray->isVisible());
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("StateLabel"))->text(),
                  QStringLiteral("NoServiceState"));
        EXPECT_EQ(window.findChildren<MainWidget*>().size(), 1);
        EXPECT_NE(window.findChild<QAction*>(QStringLiteral("actionFullQuit")), nullptr);

        // A request meanwhile fails without waiting for a time-out, with the lost-connection text.
        std::optional<tavero::orv::services::AgentReply> reply;
        window.UserSession()->Request(tavero::orv::communication::typecode::kVersion, "{}", &window,
                                      [&](const tavero::orv::services::AgentReply& got) { reply = got; });
        ASSERT_TRUE(WaitFor([&] { return reply.has_value(); }, 5000));
        EXPECT_EQ(reply->failure(), RequestFailure::ConnectionLost);
        EXPECT_EQ(reply->errorText(), "Connection lost");
    }
}

}  // namespace
