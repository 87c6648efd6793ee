// A tiny program that sets logging up like the workstation program and then waits, so tests can
// send it termination signals. "block" keeps the UI thread busy so the event loop cannot quit.
// "exit-from-thread" ends the process as the X11 plug-in does when the display goes away: exit()
// from a thread of its own, while other threads are logging.
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "logging.h"
#include "terminationsignals.h"

int main(int argc, char** argv) {
    using namespace tavero::orv;
    ConfigureLogger(argv, "orv-workstation", "tavero-orv-workstations-ui.log", "probe.identifier");
    QCoreApplication app(argc, argv);
    SetTerminationRequestHandler([&app](int signalNumber) {
        QMetaObject::invokeMethod(
            &app, [signalNumber] { QCoreApplication::exit(128 + signalNumber); }, Qt::QueuedConnection);
    });
    const bool block = argc > 1 && std::strcmp(argv[1], "block") == 0;

    spdlog::debug("probe debug line");
    spdlog::info("probe ready");
    spdlog::default_logger()->flush();
    std::puts("ready");
    std::fflush(stdout);

    if (argc > 1 && std::strcmp(argv[1], "exit-from-thread") == 0) {
        constexpr int kLoggingThreads = 4;
        std::atomic<int> running{0};
        for (int i = 0; i < kLoggingThreads; ++i) {
            // Detached: they are still logging when the process ends.
            std::thread([&running, i] {
                running.fetch_add(1);
                for (long line = 0;; ++line) {
                    spdlog::info("probe thread {} line {}", i, line);
                }
            }).detach();
        }
        while (running.load() < kLoggingThreads) {
            std::this_thread::yield();
        }
        std::thread([] { std::exit(3); }).detach();
        QThread::sleep(30);
    }
    if (block) {
        // Stands for a UI thread stuck in a long request: only the watcher can end the process.
        QThread::sleep(30);
    }
    int exitCode = QCoreApplication::exec();
    spdlog::info("probe event loop left");
    SetTerminationRequestHandler(nullptr);
    if (const int signalNumber = ReceivedTerminationSignal(); signalNumber != 0) {
        exitCode = 128 + signalNumber;
    }
    FinishTermination();
    return exitCode;
}
