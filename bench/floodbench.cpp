// orv-bench-flood: the support workstation's main window (with its tray icon) while the agent floods
// the user hub, against the simulator in process:
//  - 10,000 session requests that cannot be read (1900, not Base64);
//  - 10,000 notifications (1901), with a right click on the tray icon handed in from another thread
//    once the first of them has been delivered (the time until the tray menu is about to show).
// For each: the processor time of the UI thread from the first push until every message has been
// delivered and the thread is idle again, the wall time of the same, how many message dialogs and
// balloons are up, and the resident memory before, at the end and after the allocator had the
// chance to give pages back. Run it on a desktop with a tray host (scripts/bench brings one).
// "--skip-unreadable" leaves the first flood out (a build that nests a modal dialog per unreadable
// request never comes back from it). Prints one JSON line.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <time.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Services/agentsession.h"
#include "Views/appmessagedialog.h"
#include "Views/orvmainwindow.h"
#include "agentsimulator.h"
#include "applicationbootstrap.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;

constexpr int kFlood = 10000;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

// Sleeps while nothing is to be done: the UI thread's processor time is then what the program spent,
// not this loop's polling. A timer wakes it to look at `done` now and then.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `ms` without waiting on anything.
void Idle(int ms) {
    ProcessUntil([] { return false; }, ms);
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "orv-bench-flood: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

int VisibleMessageDialogs() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<AppMessageDialog*>(widget) != nullptr && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

int VisibleTopLevels() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += widget->isVisible() ? 1 : 0;
    }
    return count;
}

void CloseMessageDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<AppMessageDialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            dialog->accept();
        }
    }
}

void ReturnFreePages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

struct Flood {
    double uiCpuMs = 0;
    double wallMs = 0;
    double rssBeforeMiB = 0;
    double rssEndMiB = 0;
    double rssAfterMiB = 0;
    int dialogs = 0;
    int windows = 0;
};

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    bool skipUnreadable = false;
    for (int i = 1; i < argc; ++i) {
        skipUnreadable = skipUnreadable || std::string(argv[i]) == "--skip-unreadable";
    }
    QApplication app(argc, argv);
    auto environment = tavero::orv::SystemApplicationUiEnvironment();
    if (!tavero::orv::ConfigureApplicationUi(app, QStringLiteral("ORV"), QStringLiteral("Flood benchmark"),
                                             environment)) {
        Fail("the UI bootstrap failed (no system tray?)");
    }
    AgentSimulator simulator;
    std::string error;
    if (!simulator.Start(&error)) {
        Fail("the simulator did not start: " + error);
    }
    OrvMainWindow window(simulator.Port(), false, nullptr);
    std::atomic<int> sessionRequests{0};
    std::atomic<int> notifications{0};
    QObject::connect(window.UserSession(), &tavero::orv::services::AgentSession::ConfirmationRequested,
                     &window, [&] { ++sessionRequests; });
    QObject::connect(window.UserSession(), &tavero::orv::services::AgentSession::NotificationReceived,
                     &window, [&] { ++notifications; });
    auto* menu = window.findChild<QMenu*>(QStringLiteral("TrayMenu"));
    if (menu == nullptr) {
        Fail("the main window has no TrayMenu");
    }
    if (!ProcessUntil([&] { return window.UserSession() != nullptr && window.UserSession()->IsConnected(); },
                      20000)) {
        Fail("the user hub never connected");
    }
    Idle(500);

    const auto flood = [&](int typeCode, const std::function<std::string(int)>& text,
                           const std::atomic<int>& delivered, const std::function<void()>& during) {
        Flood result;
        ReturnFreePages();
        Idle(300);
        result.rssBeforeMiB = RssMiB();
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ThreadCpuMs();
        std::thread pusher([&] {
            for (int i = 1; i <= kFlood; ++i) {
                simulator.Push(Hub::User, typeCode, text(i));
            }
        });
        if (during) {
            during();
        }
        if (!ProcessUntil([&] { return delivered.load() >= kFlood; }, 600000)) {
            pusher.join();
            Fail(fmt::format("only {} of {} messages were delivered", delivered.load(), kFlood));
        }
        pusher.join();
        // Idle again: nothing left that the flood queued.
        QCoreApplication::processEvents();
        result.uiCpuMs = ThreadCpuMs() - cpuStart;
        result.wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        result.rssEndMiB = RssMiB();
        result.dialogs = VisibleMessageDialogs();
        result.windows = VisibleTopLevels();
        return result;
    };

    const Flood unreadable =
        skipUnreadable
            ? Flood{}
            : flood(1900, [](int) { return std::string("not Base64 at all!"); }, sessionRequests, {});
    CloseMessageDialogs();
    Idle(300);
    ReturnFreePages();
    Idle(300);
    const double rssAfterUnreadable = RssMiB();

    // A right click on the tray icon, handed in from another thread once the flood is arriving: the
    // event system queues it as it queues input.
    std::atomic<bool> clickPosted{false};
    QElapsedTimer clickTimer;
    double clickToMenuMs = -1;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        if (clickPosted.load() && clickToMenuMs < 0) {
            clickToMenuMs = static_cast<double>(clickTimer.nsecsElapsed()) / 1e6;
        }
    });
    std::thread clicker;
    const Flood notices = flood(
        1901, [](int i) { return fmt::format("N-{}", i); }, notifications,
        [&] {
            clicker = std::thread([&] {
                while (notifications.load() == 0) {
                    std::this_thread::yield();
                }
                clickTimer.start();
                clickPosted = true;
                QMetaObject::invokeMethod(
                    &window, [&window] { window.OnTrayIconActived(QSystemTrayIcon::Context); },
                    Qt::QueuedConnection);
            });
        });
    clicker.join();
    ProcessUntil([&] { return clickToMenuMs >= 0; }, 60000);
    menu->hide();
    // The balloons of the flood are dismissed with the interval's end.
    Idle(2500);
    ReturnFreePages();
    Idle(300);
    const double rssAfterNotices = RssMiB();

    std::printf(
        "{\"count\": %d, \"unreadable_ui_ms\": %.1f, \"unreadable_wall_ms\": %.1f, \"unreadable_dialogs\": "
        "%d, "
        "\"unreadable_rss_before_mib\": %.1f, \"unreadable_rss_end_mib\": %.1f, "
        "\"unreadable_rss_after_mib\": "
        "%.1f, \"notify_ui_ms\": %.1f, \"notify_wall_ms\": %.1f, \"notify_windows\": %d, "
        "\"click_to_menu_ms\": %.1f, \"notify_rss_before_mib\": %.1f, \"notify_rss_end_mib\": %.1f, "
        "\"notify_rss_after_mib\": %.1f}\n",
        kFlood, unreadable.uiCpuMs, unreadable.wallMs, unreadable.dialogs, unreadable.rssBeforeMiB,
        unreadable.rssEndMiB, rssAfterUnreadable, notices.uiCpuMs, notices.wallMs, notices.windows,
        clickToMenuMs, notices.rssBeforeMiB, notices.rssEndMiB, rssAfterNotices);
    std::fflush(stdout);
    // The simulator and the window are torn down as the process ends.
    std::_Exit(0);
}
