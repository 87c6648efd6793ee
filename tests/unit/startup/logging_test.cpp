/*
 * Tests where the log goes, when it changes file and what survives a broken console or the end of
 * the process. Paths, daily rotation and the console sink are checked inside the test process.
 * Signals, exit from a thread and log levels need a real process, so LoggingProbe starts a helper
 * program, waits for its ready marker, and the test reads the dated log after the helper has
 * ended. All files are written below temporary folders.
 */
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "consolelogsink.h"
#include "logging.h"

namespace fs = std::filesystem;
using tavero::orv::ComputeLogLocation;
using tavero::orv::LogLocation;
using tavero::orv::PrepareLogFile;

namespace {

// An empty home moves the primary folder beside the executable, and an empty identifier leaves out
// that path segment. The fallback never contains the identifier: with "/opt/orv/bin/orv" it is
// always "/opt/orv/bin/Logs" plus the file name.
struct LocationCase {
    const char* home;
    const char* executable;
    const char* identifier;
    const char* baseFile;
    const char* fallbackFile;
};

class LogLocationTest : public testing::TestWithParam<LocationCase> {};

TEST_P(LogLocationTest, PrimaryFolderFollowsHomeAndIdentifier) {
    const auto& c = GetParam();
    const LogLocation location =
        ComputeLogLocation(c.home, c.executable, "tavero-orv-workstations-ui.log", c.identifier);
    EXPECT_EQ(location.baseFile, c.baseFile);
    EXPECT_EQ(location.fallbackFile, c.fallbackFile);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, LogLocationTest,
    testing::Values(LocationCase{"/Users/a", "/opt/orv/bin/orv", "com.example.orv",
                                 "/Users/a/Library/Logs/com.example.orv/tavero-orv-workstations-ui.log",
                                 "/opt/orv/bin/Logs/tavero-orv-workstations-ui.log"},
                    LocationCase{"", "/opt/orv/bin/orv", "com.example.orv",
                                 "/opt/orv/bin/Logs/com.example.orv/tavero-orv-workstations-ui.log",
                                 "/opt/orv/bin/Logs/tavero-orv-workstations-ui.log"},
                    LocationCase{"/Users/a", "/opt/orv/bin/orv", "",
                                 "/Users/a/Library/Logs/tavero-orv-workstations-ui.log",
                                 "/opt/orv/bin/Logs/tavero-orv-workstations-ui.log"}));

// The expected path is built from the current folder at run time, because a relative executable
// path depends on where the tests are started.
TEST(LogLocationTest, RelativeExecutablePathIsMadeAbsolute) {
    const LogLocation location = ComputeLogLocation("", "bin/orv", "x.log", "");
    EXPECT_EQ(location.fallbackFile, (fs::current_path() / "bin" / "Logs" / "x.log").string());
}

TEST(LogLocationTest, FallsBackBesideTheExecutableWhenThePrimaryFolderCannotBeMade) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    // A plain file named Library makes creating Library/Logs/id fail whatever rights the user has.
    // The temporary stream closes at the end of the statement, so the file exists before
    // PrepareLogFile runs.
    std::ofstream(root + "/Library") << "a plain file where a folder should be";
    const LogLocation location = ComputeLogLocation(root, root + "/bin/orv", "x.log", "id");
    EXPECT_EQ(PrepareLogFile(location), root + "/bin/Logs/x.log");
    EXPECT_TRUE(fs::is_directory(root + "/bin/Logs"));

    // The home folder does not exist yet, so the primary path is usable only if PrepareLogFile
    // creates all its missing parents.
    const LogLocation writable = ComputeLogLocation(root + "/home", root + "/bin/orv", "x.log", "id");
    EXPECT_EQ(PrepareLogFile(writable), root + "/home/Library/Logs/id/x.log");
    EXPECT_TRUE(fs::is_directory(root + "/home/Library/Logs/id"));
}

// The date goes between the base name and the extension. The rotation test and LoggingProbe both
// find their files through this name, so it must match what MakeDailyFileSink produces.
std::string DatedName(const QDate& date) {
    return "tavero-orv-workstations-ui_" + date.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + ".log";
}

TEST(DailyFileSinkTest, RollsOverAtQuarterPastMidnightLocalTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/tavero-orv-workstations-ui.log";
    auto sink = tavero::orv::MakeDailyFileSink(base);
    sink->set_pattern("%v");

    // The next 00:15 local time from now, as the sink computes it.
    const std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    local.tm_hour = 0;
    local.tm_min = 15;
    local.tm_sec = 0;
    auto rotation = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // If 00:15 has already passed today, the next rotation is tomorrow's. At 10:00 that makes the
    // two messages below fall on tomorrow at 00:14 and 00:16.
    if (rotation <= std::chrono::system_clock::now()) {
        rotation += std::chrono::hours(24);
    }

    // The message time is overwritten and the message goes directly to the sink, which lets the
    // test cross the rotation without waiting for the clock.
    auto write = [&](const char* text, std::chrono::system_clock::time_point at) {
        spdlog::details::log_msg message("orv-workstation", spdlog::level::info, text);
        message.time = at;
        sink->log(message);
    };
    // The order matters: the earlier message must reach the sink before the later one triggers the
    // change of file.
    write("at 00:14", rotation - std::chrono::minutes(1));
    write("at 00:16", rotation + std::chrono::minutes(1));
    sink->flush();

    const QDate today = QDate::currentDate();
    const std::time_t after = std::chrono::system_clock::to_time_t(rotation + std::chrono::minutes(1));
    const std::tm afterLocal = *std::localtime(&after);
    const QDate rotated(afterLocal.tm_year + 1900, afterLocal.tm_mon + 1, afterLocal.tm_mday);

    // A file that cannot be opened reads as "<missing>", so a failed comparison shows the
    // difference between no file and an empty one.
    auto read = [&](const QDate& date) {
        QFile file(dir.filePath(QString::fromStdString(DatedName(date))));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    };
    if (rotated == today) {
        // Run in the quarter-hour after midnight: the sink opened today's file, and the rotation
        // at 00:15 names the same date, so it appends to it.
        EXPECT_EQ(read(today), "at 00:14\nat 00:16\n");
        return;
    }
    EXPECT_EQ(read(today), "at 00:14\n");
    EXPECT_EQ(read(rotated), "at 00:16\n");
}

// The console's reader goes away (a pipe whose reader ended): the console sink stops writing to it
// after the first failed line, and the other sink of the logger (the file) keeps every line.
TEST(ConsoleLogSinkTest, ConsoleThatFailsIsDroppedAndTheOtherSinkGoesOn) {
    // As the program does at start: a write to a pipe without reader fails instead of ending us.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);

    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    // The stream takes over the write end, so fclose later closes it; the read end stays a plain
    // descriptor and is closed by hand.
    std::FILE* console = ::fdopen(ends[1], "w");
    ASSERT_NE(console, nullptr);
    auto consoleSink = std::make_shared<tavero::orv::ConsoleLogSink>(
        std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
            console, spdlog::color_mode::never),
        console);
    std::ostringstream file;
    auto fileSink = std::make_shared<spdlog::sinks::ostream_sink_mt>(file, /*force_flush=*/true);
    // The console sink stands first, so its failed write happens before the file sink gets the
    // same line.
    spdlog::logger logger("console-test", {consoleSink, fileSink});
    logger.set_pattern("%v");

    logger.info("first");
    char received[16] = {};
    // "first" and its newline are 6 bytes. They must have left the stream's buffer by now, as the
    // read would otherwise wait for data while the write end is open.
    ASSERT_EQ(::read(ends[0], received, sizeof(received)), 6);
    EXPECT_EQ(std::string(received, 6), "first\n");
    EXPECT_FALSE(consoleSink->Dropped());

    ::close(ends[0]);
    logger.info("second");
    EXPECT_TRUE(consoleSink->Dropped());
    logger.info("third");
    logger.flush();
    EXPECT_EQ(file.str(), "first\nsecond\nthird\n");

    // Closing the stream may still flush buffered bytes into the broken pipe, so it comes before
    // the old SIGPIPE handling is restored.
    std::fclose(console);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

// Runs the probe with HOME in a temporary folder and returns the text of today's log file.
class LoggingProbe {
public:
    explicit LoggingProbe(const QStringList& arguments, const QString& spdlogLevel = QString()) {
        EXPECT_TRUE(home_.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        // A level inherited from the tester's own environment would change which lines the probe
        // writes.
        environment.remove(QStringLiteral("SPDLOG_LEVEL"));
        if (!spdlogLevel.isEmpty()) {
            environment.insert(QStringLiteral("SPDLOG_LEVEL"), spdlogLevel);
        }
        process_.setProcessEnvironment(environment);
        process_.setProgram(QStringLiteral(ORV_LOGGING_PROBE));
        process_.setArguments(arguments);
        process_.start();
    }

    // The console sink shares standard output with the marker line.
    bool WaitReady() {
        // The marker must match a whole line, so the log line ending in "probe ready" is skipped.
        for (;;) {
            while (process_.canReadLine()) {
                if (process_.readLine().trimmed() == "ready") {
                    return true;
                }
            }
            // The 10 seconds apply to each wait for more output, not to the whole call. The wait
            // also fails when the probe ends without printing the marker.
            if (!process_.waitForReadyRead(10000)) {
                return false;
            }
        }
    }

    QProcess& Process() { return process_; }

    // Returns an empty list when the file cannot be opened, so callers assert that it is not empty
    // before using last().
    QStringList LogLines() const {
        QFile file(home_.filePath(QStringLiteral("Library/Logs/probe.identifier/")) +
                   QString::fromStdString(DatedName(QDate::currentDate())));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Declared before the process so that it is destroyed after it: QProcess kills a probe that is
    // still running, and only then is its home folder removed.
    QTemporaryDir home_;
    QProcess process_;
};

struct SignalCase {
    const char* mode;
    int signalNumber;
};

class TerminationSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalTest, LastLineNamesTheSignalAndTheProcessEndsPromptly) {
    const auto& c = GetParam();
    LoggingProbe probe(QStringList{QString::fromUtf8(c.mode)});
    ASSERT_TRUE(probe.WaitReady());
    ::kill(static_cast<pid_t>(probe.Process().processId()), c.signalNumber);
    // The 5 seconds are far shorter than the probe's 30-second sleep in "block" mode, so that case
    // passes only if something other than the sleeping thread ends the process.
    ASSERT_TRUE(probe.Process().waitForFinished(5000));
    // NormalExit means the probe exited by itself; a process killed by the signal would be
    // reported as crashed. The code still names the signal, for instance 128 + 15 = 143 for
    // SIGTERM.
    EXPECT_EQ(probe.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.Process().exitCode(), 128 + c.signalNumber);

    const QStringList lines = probe.LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Killing from external signal %1").arg(c.signalNumber)))
        << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("[-info-] [thread "))) << lines.last().toStdString();
    // The orderly shutdown and the watcher can both end the process, yet the signal may be logged
    // only once.
    EXPECT_EQ(lines.filter(QStringLiteral("Killing from external signal")).size(), 1);
}

// "idle": the event loop ends and the program shuts down in order; "block": the UI thread is
// stuck, so the watcher ends the process itself after its grace period.
INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         testing::Values(SignalCase{"idle", SIGTERM}, SignalCase{"idle", SIGINT},
                                         SignalCase{"block", SIGTERM}));

// A thread calls exit() while others are logging (the X11 plug-in does so when the display goes
// away): the log is flushed and closed before the logging library goes, so nothing crashes and the
// file holds whole lines only.
TEST(LoggingAtExitTest, ExitFromAThreadWhileOthersLogEndsCleanly) {
    // The outcome depends on how the threads happen to interleave at exit, so a single run would
    // prove little.
    constexpr int kRuns = 10;
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        LoggingProbe probe(QStringList{QStringLiteral("exit-from-thread")});
        ASSERT_TRUE(probe.WaitReady());
        ASSERT_TRUE(probe.Process().waitForFinished(10000));
        EXPECT_EQ(probe.Process().exitStatus(), QProcess::NormalExit);
        const QByteArray errors = probe.Process().readAllStandardError();
        // The probe's own thread passes 3 to exit(), so any other code means the process ended in
        // a different way.
        EXPECT_EQ(probe.Process().exitCode(), 3) << errors.toStdString();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.toStdString();
        const QStringList lines = probe.LogLines();
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            // Each log line begins with a bracketed field, so a torn piece of a line would show up
            // by its first character.
            ASSERT_TRUE(line.startsWith(QLatin1Char('['))) << line.toStdString();
        }
        EXPECT_TRUE(lines.last().contains(QStringLiteral("probe thread ")) ||
                    lines.last().contains(QStringLiteral("probe ready")))
            << lines.last().toStdString();
    }
}

TEST(LoggingLevelTest, DebugLinesOnlyWithSpdlogLevelDebug) {
    for (const bool debug : {false, true}) {
        LoggingProbe probe(QStringList{}, debug ? QStringLiteral("debug") : QString());
        ASSERT_TRUE(probe.WaitReady());
        // On Unix this sends SIGTERM, which the idle probe answers with an orderly shutdown, so
        // the log is complete when it is read.
        probe.Process().terminate();
        ASSERT_TRUE(probe.Process().waitForFinished(5000));
        const QStringList lines = probe.LogLines();
        // The chained filters require the level tag and the text in the same line, and the false
        // case proves that debug output is off by default.
        EXPECT_EQ(lines.filter(QStringLiteral("[-debug-]")).filter(QStringLiteral("probe debug line")).size(),
                  debug ? 1 : 0);
        EXPECT_EQ(lines.filter(QStringLiteral("probe ready")).size(), 1);
    }
}

}  // namespace
