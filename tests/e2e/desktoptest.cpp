#include "desktoptest.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <iostream>

#include "fakes/waitfor.h"

void DesktopTest::SetUp() {
    for (const char* tool : {"Xvfb", "trayer"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << "Xvfb and trayer are needed (scripts/setup-deps installs them)";
        }
    }
    ASSERT_TRUE(home_.isValid());
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("HOME"), home_.path());
    // The program lets one instance run per user, claimed in the user's runtime folder: a private
    // one in this case's home keeps the cases apart from instances that other test runs or the
    // user started. Temporary files go to a folder of this build tree.
    const QString runtime = home_.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(ORV_E2E_TMPDIR)));
    environment_.insert(QStringLiteral("TMPDIR"), QStringLiteral(ORV_E2E_TMPDIR));
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment_.remove(QStringLiteral("SPDLOG_LEVEL"));

    ASSERT_NO_FATAL_FAILURE(StartDisplay());

    simulator_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_AGENT_SIM),
                                                QStringList{QStringLiteral("--port"), QStringLiteral("0")},
                                                environment_);
    ASSERT_TRUE(simulator_->WaitOutput(QStringLiteral("listening 127.0.0.1:")));
    port_ = simulator_->Output()
                .section(QStringLiteral("listening 127.0.0.1:"), 1)
                .section(QLatin1Char('\n'), 0, 0)
                .trimmed();
    environment_.insert(QStringLiteral("LYN_LOCAL_COMMUNICATION_PORT"), port_);
}

void DesktopTest::StartDisplay() {
    tray_.reset();
    desktop_.reset();
    display_.reset();
    // -displayfd picks a free display and prints its number.
    display_ = std::make_unique<ChildProcess>(
        QStringLiteral("Xvfb"),
        QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x800x24")},
        // Xvfb reports failed attempts at busy displays on standard error; only the number
        // it settles on goes to standard output.
        environment_, /*mergeErrors=*/false);
    ASSERT_TRUE(WaitFor([&] { return display_->Output().contains(QLatin1Char('\n')); }, 20000));
    const QString number = display_->Output().section(QLatin1Char('\n'), 0, 0).trimmed();
    environment_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    desktop_ = std::make_unique<X11Desktop>(environment_);

    ASSERT_TRUE(StartTray()) << "trayer did not take the system tray: " << tray_->Output().toStdString();
}

bool DesktopTest::StartTray() {
    // Along the bottom edge the tray stays clear of the windows, which open at the top left.
    // A program started before the tray host owns the tray selection finds no tray and asks
    // whether to go on without one. trayer now and then fails to open a display that has just
    // come up ("cannot open display"): it is started again then.
    const QString traySelection = QStringLiteral("_NET_SYSTEM_TRAY_S0");
    for (int attempt = 0; attempt < 3 && !desktop_->SelectionOwned(traySelection); ++attempt) {
        tray_ = std::make_unique<ChildProcess>(
            QStringLiteral("trayer"), QStringList{QStringLiteral("--edge"), QStringLiteral("bottom")},
            environment_);
        WaitFor(
            [&] {
                return desktop_->SelectionOwned(traySelection) ||
                       tray_->Process().state() == QProcess::NotRunning;
            },
            20000);
    }
    return desktop_->SelectionOwned(traySelection);
}

bool DesktopTest::StopTray() {
    tray_.reset();
    return WaitFor([&] { return !desktop_->SelectionOwned(QStringLiteral("_NET_SYSTEM_TRAY_S0")); },
                   kBoundMs);
}

QStringList DesktopTest::LogLines() const {
    QDir folder(home_.filePath(QStringLiteral("Library/Logs")));
    const QStringList identifiers = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (identifiers.isEmpty()) {
        return {};
    }
    QFile file(folder.filePath(identifiers.first()) + QStringLiteral("/tavero-orv-workstations-ui_") +
               QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList DesktopTest::SimulatorAnswers() const {
    // Only whole lines: the last one may still be arriving. The simulator's log lines (standard
    // error, merged) begin with a time stamp, so they never look like answers.
    const QString& output = simulator_->Output();
    const QStringList lines = output.left(output.lastIndexOf(QLatin1Char('\n')) + 1).split(QLatin1Char('\n'));
    QStringList answers;
    for (const QString& line : lines) {
        if (line == QLatin1String("ok") || line.startsWith(QLatin1String("ok ")) ||
            line.startsWith(QLatin1String("error:"))) {
            answers << line;
        }
    }
    return answers;
}

QString DesktopTest::Simulator(const QString& command) {
    const qsizetype before = SimulatorAnswers().size();
    simulator_->WriteLine(command);
    QStringList answers;
    WaitFor(
        [&] {
            answers = SimulatorAnswers();
            return answers.size() > before;
        },
        10000);
    return answers.size() > before ? answers.at(before) : QString();
}

QString DesktopTest::ArtefactFolder() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    QDir folder(QStringLiteral(ORV_E2E_ARTEFACTS) + QLatin1Char('/') +
                QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
                QString::fromLatin1(info->name()));
    folder.removeRecursively();
    folder.mkpath(QStringLiteral("."));
    std::cout << "Screenshots of this case: " << folder.absolutePath().toStdString() << std::endl;
    return folder.absolutePath();
}

std::optional<XWindow> DesktopTest::StartProgram() {
    QProcessEnvironment environment = environment_;
    // The page the main window shows, and the end of its construction, are logged at debug level.
    environment.insert(QStringLiteral("SPDLOG_LEVEL"), QStringLiteral("debug"));
    program_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_PROGRAM), QStringList{}, environment);
    // The icon shows before the window has connected its reactions to the agent's messages;
    // a message pushed earlier would be lost.
    if (!program_->WaitOutput(QStringLiteral("Main window built"), kBoundMs)) {
        return std::nullopt;
    }
    // The hubs connect in the background: what the agent pushes before they are up reaches nobody.
    for (const char* hub : {"user", "chat"}) {
        if (!program_->WaitOutput(QStringLiteral("Reconnected to the %1 hub").arg(QLatin1String(hub)),
                                  kBoundMs)) {
            return std::nullopt;
        }
    }
    // The tray host takes the icon's window in and gives it its size: a click before that
    // lands beside it.
    return WaitForWindow(false, [](const XWindow& window) {
        return window.geometry.width() >= 16 && window.geometry.height() >= 16;
    });
}

std::optional<XWindow> DesktopTest::WaitForWindow(bool topLevel,
                                                  const std::function<bool(const XWindow&)>& accept) {
    std::optional<XWindow> found;
    WaitFor(
        [&] {
            const auto topLevelWindows = desktop_->VisibleWindows(kWindowClass, true);
            const auto candidates =
                topLevel ? topLevelWindows : desktop_->VisibleWindows(kWindowClass, false);
            for (const XWindow& window : candidates) {
                const bool isTopLevel =
                    std::any_of(topLevelWindows.begin(), topLevelWindows.end(),
                                [&](const XWindow& other) { return other.id == window.id; });
                if (isTopLevel == topLevel && accept(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        kBoundMs);
    return found;
}

bool DesktopTest::WaitUntilGone(const XWindow& window) {
    return WaitFor(
        [&] {
            const auto windows = desktop_->VisibleWindows(kWindowClass, true);
            return std::none_of(windows.begin(), windows.end(),
                                [&](const XWindow& other) { return other.id == window.id; });
        },
        kBoundMs);
}

bool DesktopTest::WaitForScreen(const QString& name, const std::function<bool(const QImage&)>& shows) {
    const QString path = artefacts_ + QLatin1Char('/') + name + QStringLiteral(".png");
    return WaitFor(
        [&] {
            const QImage image = desktop_->Screenshot(path);
            return !image.isNull() && shows(image);
        },
        kBoundMs);
}
