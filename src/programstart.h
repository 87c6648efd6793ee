#pragma once

#include <QString>
#include <functional>
#include <memory>

class QApplication;
class QWidget;

namespace tavero::orv {

namespace services {
class SingleInstanceGuard;
}

// What tells one program of this family from the other at its start.
struct ProgramDescription {
    const char* loggerName = "";
    const char* logFileName = "";
    // Reverse-DNS identifier: names the log folder and the single-instance key.
    const char* identifier = "";
    const char* title = "";
    // The short name the UI bootstrap gives the application.
    QString label;
};

// The steps of a start that only one of the programs takes.
struct ProgramSteps {
    // Before the application object is made, once the runtime environment is configured.
    std::function<void()> beforeApplication;
    // Once this is the user's only instance, before the UI bootstrap.
    std::function<void()> beforeUi;
    // Builds the main window (shown or not, as the program wants it) and connects it to the
    // guard's activation; it lives until the event loop ends.
    std::function<std::unique_ptr<QWidget>(QApplication& application, services::SingleInstanceGuard& guard)>
        buildWindow;
};

// The start and the end both programs share: logger and runtime, application object,
// termination handler, single-instance guard, UI bootstrap, the event loop, then the tear-down in
// order (window, guard, handler, application, then the log). The exit status: 0 when another
// instance takes over, 1 when the UI bootstrap gives up, 128 + N after termination signal N,
// otherwise the event loop's.
int RunProgram(int argc, char* argv[], const ProgramDescription& description, const ProgramSteps& steps);

}  // namespace tavero::orv
