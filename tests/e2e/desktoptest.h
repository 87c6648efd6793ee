#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "childprocess.h"
#include "x11desktop.h"

// The class name of every top-level window of the program, and how long a desktop case waits for
// one step (a window, a log line, a colour on the screen).
inline const QString kWindowClass = QStringLiteral("tavero-orv-workstation");
inline constexpr int kBoundMs = 20000;
// The main window's size (its form's) and the accent colour its pages draw with.
inline const QSize kMainWindowSize(840, 601);
inline const QColor kAccent(0x3E, 0xBF, 0xD8);

// A virtual display (Xvfb) with a tray host (trayer, along the bottom edge) and the agent
// simulator on a free port; the program is started by each case with `environment_`.
class DesktopTest : public testing::Test {
protected:
    void SetUp() override;

    // Starts a virtual display with a tray host in place of the one there was (if any), and points
    // `environment_` at it.
    void StartDisplay();
    // Starts the tray host (trayer) and waits until it owns the tray; false when it never did.
    bool StartTray();
    // Ends the tray host and waits until the tray is gone.
    bool StopTray();
    // Lines of the program's daily log file in the test's home folder.
    QStringList LogLines() const;
    // Sends one console command to the simulator and returns its answer line ("ok ...", "error: ...");
    // empty when none came within the bound.
    QString Simulator(const QString& command);
    // A fresh folder for this case's screenshots under the build tree; its path is printed.
    QString ArtefactFolder();

    // Starts the program (`program_`) and waits until its hubs are up and its icon sits in the
    // tray; returns the icon's window.
    std::optional<XWindow> StartProgram();
    // A viewable window of the program that satisfies `accept`: a top-level one, or one embedded
    // elsewhere (the tray icon) when `topLevel` is false.
    std::optional<XWindow> WaitForWindow(bool topLevel, const std::function<bool(const XWindow&)>& accept);
    bool WaitUntilGone(const XWindow& window);
    // Takes screenshots (kept as <name>.png in `artefacts_`) until one satisfies `shows`; painting
    // follows the agent's message a little later than the log line that reports it.
    bool WaitForScreen(const QString& name, const std::function<bool(const QImage&)>& shows);

    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QString port_;
    std::unique_ptr<ChildProcess> display_;
    std::unique_ptr<ChildProcess> tray_;
    std::unique_ptr<ChildProcess> simulator_;
    std::unique_ptr<X11Desktop> desktop_;
    std::unique_ptr<ChildProcess> program_;
    QString artefacts_;

private:
    QStringList SimulatorAnswers() const;
};
