// "Restart now" on the host platform, with real processes: the program relaunches itself and
// exits, and exactly one instance must be running afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "Services/singleinstanceguard.h"
#include "fakes/qstringprinter.h"
#include "fakes/waitfor.h"

using tavero::orv::services::SingleInstanceGuard;

namespace {

QStringList JournalLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Word(const QString& line) {
    return line.section(QLatin1Char(' '), 1);
}

TEST(RestartNowTest, LeavesExactlyOneInstanceRunning) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString key = QStringLiteral("orv-restart-test-%1").arg(QCoreApplication::applicationPid());
    const QString journal = folder.filePath(QStringLiteral("journal"));
    const QString lynvnc = folder.filePath(QStringLiteral("lynvnc"));
    {
        QFile file(lynvnc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(ORV_RESTART_HELPER), {key, journal, lynvnc});
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // The first copy has exited; its relaunched copy decided before that (the helper waits for it).
    const QStringList lines = JournalLines(journal);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(Word(lines[0]), QStringLiteral("primary"));
    EXPECT_EQ(Word(lines[1]), QStringLiteral("primary")) << "the relaunched copy found the claim still held";
    EXPECT_NE(lines[0].section(QLatin1Char(' '), 0, 0), lines[1].section(QLatin1Char(' '), 0, 0));

    // The relaunched copy is the one instance: a later start hands it "activate" and steps back.
    {
        SingleInstanceGuard later(key);
        EXPECT_FALSE(later.TryBecomePrimary());
    }
    EXPECT_TRUE(WaitFor([&] { return JournalLines(journal).size() >= 3; }, 20000));
    const QStringList after = JournalLines(journal);
    ASSERT_GE(after.size(), 3);
    EXPECT_EQ(after[2], lines[1].section(QLatin1Char(' '), 0, 0) + QStringLiteral(" activated"));

    // With it gone, nobody holds the claim any more.
    QDeadlineTimer deadline(10000);
    bool free = false;
    while (!free && !deadline.hasExpired()) {
        SingleInstanceGuard next(key);
        free = next.TryBecomePrimary();
        if (!free) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    EXPECT_TRUE(free);
}

}  // namespace
