#include <gtest/gtest.h>

#include <QHostAddress>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTcpServer>

#include "Communication/agenttimeouts.h"
#include "Views/mainwidget.h"
#include "Views/orvmainwindow.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"

namespace {

using tavero::orv::communication::AgentTimeouts;
using tavero::orv::communication::CurrentAgentTimeouts;
using tavero::orv::communication::SetAgentTimeouts;
using tavero::orv::testing::LogCapture;

// A loopback port on which nothing listens (taken from the system, then released).
int UnusedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

TEST(OrvMainWindowFailedStart, WithoutAgentReportsApplicationFailedAndBuildsNothing) {
    const AgentTimeouts saved = CurrentAgentTimeouts();
    SetAgentTimeouts(AgentTimeouts{1, 1});
    LogCapture log;
    ModalDialogWatcher watcher;
    QWidget parent;
    parent.show();

    {
        OrvMainWindow window(UnusedPort(), true, &parent);

        EXPECT_TRUE(window.HasStartFailed());
        ASSERT_EQ(watcher.Seen().size(), 1);
        EXPECT_EQ(watcher.Seen().front(), QStringLiteral("ApplicationFailed"));
        EXPECT_TRUE(log.Contains("error Fatal error starting agent communication"));
        // Given a parent, the parent is what gets closed.
        EXPECT_FALSE(parent.isVisible());
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(window.findChildren<QSystemTrayIcon*>().isEmpty());
        EXPECT_TRUE(window.findChildren<MainWidget*>().isEmpty());
        auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("MainStackedWidget"));
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->count(), 2);  // only the form's placeholders
        EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("actionFullQuit")), nullptr);
    }
    SetAgentTimeouts(saved);
}

}  // namespace
