#pragma once

#include <chrono>
#include <functional>

namespace tavero::orv {

// SIGTERM and SIGINT handling that takes no lock inside the signal handler: the handler only
// writes the signal number to a pipe; a watcher thread reads it and does the rest.
//
// On a signal the watcher calls the installed request handler (main asks the event loop to end),
// then gives the orderly shutdown `grace` to call FinishTermination(). When no handler is installed
// or the grace runs out (the UI thread may be blocked in a request), the watcher itself logs
// "Killing from external signal N", flushes and ends the process with status 128 + N.
// SIGPIPE is ignored from then on: a console that went away must not end the program.
void InstallTerminationSignalHandler(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

// Called on the watcher thread with the signal number; must only hand the request on.
void SetTerminationRequestHandler(std::function<void(int)> handler);

// The signal that asked the process to end, or 0.
int ReceivedTerminationSignal();

// Ends the watcher thread and joins it. When a signal was received, logs
// "Killing from external signal N" as the process's last line. Then flushes and closes the log
// (StopLogging: its flusher thread is joined). Call once, at the very end of main.
void FinishTermination();

}  // namespace tavero::orv
