// A tiny program that sets logging up like the workstation program and then waits, so tests can
// send it termination signals. "block" keeps the UI thread busy so the event loop cannot quit.
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <cstring>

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
