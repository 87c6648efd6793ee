/*
 * Checks the launching of the daemon executable by pointing the service at a temporary path and,
 * where a test needs one, placing a small shell script there. The script appends its arguments to
 * a marker file, so that file tells whether and how often a process ran, while the log capture
 * shows what the service reported. The executable path is static state of the service, so the
 * fixture sets it before a test and resets it afterwards.
 */
#include "Services/rfbdaemonservice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include "fakes/logcapture.h"

using tavero::orv::testing::LogCapture;

using tavero::orv::services::RfbDaemonService;

namespace {

class RfbDaemonServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        daemon_ = folder_.filePath(QStringLiteral("lyn vnc"));  // a blank, like the installed path
        marker_ = folder_.filePath(QStringLiteral("started.txt"));
        RfbDaemonService::SetDaemonExecutablePath(daemon_);
    }
    // An empty path selects the installed default, so later tests do not inherit a path in a
    // deleted folder.
    void TearDown() override { RfbDaemonService::SetDaemonExecutablePath(QString()); }

    // A harmless stand-in for the daemon: appends its arguments to the marker file.
    void WriteStandIn(QFileDevice::Permissions permissions) {
        QFile script(daemon_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The quotes keep a blank in the marker path from splitting it, and >> adds a line per
        // run, which lets two starts be counted.
        script.write("#!/bin/sh\necho \"$@\" >> \"" + QFile::encodeName(marker_) + "\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(permissions));
    }

    // The child is detached, so there is no process object to wait on; the marker file is polled
    // for up to 10 seconds instead. On a timeout the lines read last are returned, and the
    // caller's comparison fails with them.
    QStringList MarkerLinesWhenThereAre(int count) {
        QDeadlineTimer deadline(10000);
        QStringList lines;
        while (!deadline.hasExpired()) {
            QFile marker(marker_);
            if (marker.open(QIODevice::ReadOnly)) {
                lines = QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (lines.size() >= count) {
                    break;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return lines;
    }

    std::string Path() const { return daemon_.toStdString(); }

    QTemporaryDir folder_;
    QString daemon_;
    QString marker_;
    LogCapture log_;
};

TEST_F(RfbDaemonServiceTest, StartsTheDaemonDetachedWithTheDaemonArgument) {
    WriteStandIn(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(RfbDaemonService::StartLynRfbDaemon());
    EXPECT_EQ(MarkerLinesWhenThereAre(1), QStringList{QStringLiteral("--daemon")});
    EXPECT_TRUE(log_.Contains(std::string("info ") + "Started '" + Path() + "' with args [--daemon]"));
}

TEST_F(RfbDaemonServiceTest, EveryRequestStartsOneMoreProcess) {
    WriteStandIn(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(RfbDaemonService::StartLynRfbDaemon());
    EXPECT_TRUE(RfbDaemonService::StartLynRfbDaemon());
    EXPECT_EQ(MarkerLinesWhenThereAre(2).size(), 2);
    EXPECT_EQ(log_.Count(std::string("info ") + "Started '" + Path() + "' with args [--daemon]"), 2);
}

TEST_F(RfbDaemonServiceTest, MissingExecutableIsLoggedAndNothingStarts) {
    EXPECT_FALSE(RfbDaemonService::StartLynRfbDaemon());
    EXPECT_TRUE(log_.Contains(std::string("error ") + "Cannot start lynrfb daemon. File '" + Path() +
                              "' does not exist"));
    EXPECT_FALSE(log_.Contains("info Started"));
}

TEST_F(RfbDaemonServiceTest, ExecutableThatCannotBeStartedIsReportedAsFailure) {
    // Without ExeOwner the file exists but cannot be executed, so this gets past the missing file
    // case and makes the start itself fail.
    WriteStandIn(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(RfbDaemonService::StartLynRfbDaemon());
    EXPECT_TRUE(log_.Contains(std::string("error ") + "Failed to start '" + Path() + "' with --daemon"));
    EXPECT_FALSE(QFile::exists(marker_));
}

TEST(RfbDaemonServicePathTest, InstalledLocationIsTheDefault) {
    RfbDaemonService::SetDaemonExecutablePath(QString());
    EXPECT_EQ(RfbDaemonService::DaemonExecutablePath(),
              QStringLiteral("/Library/Tavero/Tavero Lynfield/Workstation/lynvnc"));
}

}  // namespace
