#include "terminationsignals.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "logging.h"

namespace tavero::orv {

namespace {

// Byte the watcher reads as "stop watching" (no signal has number 0).
constexpr unsigned char kStopWatching = 0;

int gPipe[2] = {-1, -1};
std::atomic<int> gSignal{0};
std::chrono::milliseconds gGrace{1500};

std::mutex gMutex;
std::condition_variable gFinishedCondition;
bool gFinished = false;
std::function<void(int)> gRequestHandler;
// Heap-held so that a process ending through exit() does not destroy a joinable thread.
std::thread* gWatcher = nullptr;

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

[[noreturn]] void EndNow(int signalNumber) {
    spdlog::info("Killing from external signal {}", signalNumber);
    // Other threads may still be logging: the line above stays the last one, and whole.
    StopLogging();
    std::_Exit(128 + signalNumber);
}

void WatchSignals() {
    for (;;) {
        unsigned char byte = kStopWatching;
        const ssize_t count = ::read(gPipe[0], &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0 || byte == kStopWatching) {
            return;
        }
        const int signalNumber = byte;
        gSignal.store(signalNumber);

        std::unique_lock lock(gMutex);
        if (gFinished) {
            return;
        }
        if (!gRequestHandler) {
            lock.unlock();
            EndNow(signalNumber);
        }
        // Called under the lock so that clearing the handler waits for a call in flight.
        gRequestHandler(signalNumber);
        if (!gFinishedCondition.wait_for(lock, gGrace, [] { return gFinished; })) {
            lock.unlock();
            EndNow(signalNumber);
        }
        return;
    }
}

}  // namespace

void InstallTerminationSignalHandler(std::chrono::milliseconds grace) {
    std::lock_guard lock(gMutex);
    if (gWatcher != nullptr) {
        return;
    }
    gGrace = grace;
    if (::pipe(gPipe) != 0) {
        return;
    }
    for (const int fd : gPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The handler must never block, even if the watcher is gone.
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    // A console that went away (a closed terminal, a pipe reader that ended first, as the line
    // prefixer of a script does on Ctrl+C) must not end the program: writes to it fail instead,
    // and the console log sink stops writing there. Sockets do not rely on this (they send with
    // their own no-signal flag).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    gWatcher = new std::thread(WatchSignals);
}

void SetTerminationRequestHandler(std::function<void(int)> handler) {
    std::lock_guard lock(gMutex);
    gRequestHandler = std::move(handler);
}

int ReceivedTerminationSignal() {
    return gSignal.load();
}

void FinishTermination() {
    std::thread* watcher = nullptr;
    {
        std::lock_guard lock(gMutex);
        gFinished = true;
        gRequestHandler = nullptr;
        watcher = gWatcher;
        gWatcher = nullptr;
    }
    gFinishedCondition.notify_all();
    if (watcher != nullptr) {
        const unsigned char stop = kStopWatching;
        [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &stop, 1);
        watcher->join();
        delete watcher;
    }
    if (const int signalNumber = gSignal.load(); signalNumber != 0) {
        spdlog::info("Killing from external signal {}", signalNumber);
    }
    // Whatever still runs at static destruction may log; the closed log drops it, so the line above
    // stays the last one and nothing touches a released logger.
    StopLogging();
}

}  // namespace tavero::orv
