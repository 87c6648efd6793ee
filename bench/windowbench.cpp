// orv-bench-window: what the main window costs while it waits for the agent, with the program's
// fonts and style sheet, against the simulator in the same process.
//  - spinner: processor time of the whole process, in percent of one core, while the loading
//    spinner turns over the About page (its background picture included) in a shown window;
//    beside it, the same window idle over as long;
//  - save: wall time of a Settings save of four values against an agent that answers at once,
//    from the click on OK until the save has ended (median of several); beside it, the agent's
//    own time: the same four requests one after another on a bare link to the same agent.
// Prints one JSON line: {"spin_cpu_percent", "idle_cpu_percent", "spin_seconds", "save_ms",
// "agent_ms", "saves"}.
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Communication/agentrequest.h"
#include "Communication/hubtype.h"
#include "Communication/websocketrequestmanager.h"
#include "Views/orvmainwindow.h"
#include "Views/settingswidget.h"
#include "agentsimulator.h"
#include "applicationbootstrap.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::communication::HubType;
using tavero::orv::communication::MakeEnvelope;
using tavero::orv::communication::WebSocketRequestManager;
using Clock = std::chrono::steady_clock;

constexpr int kSpinMilliseconds = 3000;
constexpr int kSaves = 21;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "orv-bench-window: %s\n", why.c_str());
    std::exit(1);
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `milliseconds` (a benchmark's own wait, not the program's).
void Run(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Predicate>
bool RunUntil(Predicate done, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double CpuPercentOver(int milliseconds) {
    const double before = ProcessCpuSeconds();
    const auto start = Clock::now();
    Run(milliseconds);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (ProcessCpuSeconds() - before) / wall * 100.0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    QApplication app(argc, argv);
    auto environment = tavero::orv::SystemApplicationUiEnvironment();
    environment.isSystemTrayAvailable = [] { return true; };
    if (!tavero::orv::ConfigureApplicationUi(app, QStringLiteral("ORV"), QStringLiteral("Window benchmark"),
                                             environment)) {
        Fail("the UI bootstrap failed");
    }

    AgentSimulator agent;
    agent.UpdateValues([](auto& values) { values.fixedPasswordConfigured = true; });
    std::string error;
    if (!agent.Start(&error)) {
        Fail("the simulator did not start: " + error);
    }

    auto window = std::make_unique<OrvMainWindow>(agent.Port(), false, nullptr);
    window->show();
    if (!RunUntil([&] { return window->UserSession()->IsConnected(); }, 10000)) {
        Fail("the main window never connected");
    }
    Run(500);  // the first paints and the agent's greeting

    // The spinner over the About page, beside the same window idle.
    const double idle = CpuPercentOver(kSpinMilliseconds);
    window->OnLoadingStarted();
    Run(200);
    const double spinning = CpuPercentOver(kSpinMilliseconds);
    window->OnLoadingCompleted();

    // Settings saves, each beside the agent's own time for the same four requests.
    window->findChild<QAction*>(QStringLiteral("actionSettings"))->trigger();
    auto* page = window->findChild<SettingsWidget*>();
    auto* ok = page->findChild<QPushButton*>(QStringLiteral("OkPushButton"));
    if (!RunUntil([&] { return window->LoadingCounter() == 0; }, 10000)) {
        Fail("the Settings page never loaded");
    }
    const auto values = agent.Values();
    const std::vector<nlohmann::json> writes = {
        MakeEnvelope(1203, nlohmann::json{{"IsRequired", values.confirmationRequired}}.dump()),
        MakeEnvelope(1202, nlohmann::json{{"Enabled", values.oneTimePasswordEnabled}}.dump()),
        MakeEnvelope(1204, nlohmann::json{{"Url", values.hostUrl}}.dump()),
        MakeEnvelope(1301, nlohmann::json{{"Code", values.groupCode}}.dump())};
    auto bare = std::make_shared<WebSocketRequestManager>();
    if (!bare->Start("127.0.0.1", agent.Port(), HubType::User, 5)) {
        Fail("the bare link did not connect");
    }
    std::vector<double> saves;
    std::vector<double> agentTimes;
    for (int i = 0; i < kSaves; ++i) {
        const auto agentStart = Clock::now();
        for (const auto& write : writes) {
            bare->SendRequestWithResult(write, "ProcessRequest", 30).get();
        }
        agentTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - agentStart).count());
        Run(20);  // what the agent pushed to the window meanwhile is handled outside the measurement

        const auto saveStart = Clock::now();
        ok->click();
        if (!RunUntil([&] { return !page->IsSaving(); }, 30000)) {
            Fail("a save never ended");
        }
        saves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - saveStart).count());
        // The reads that follow a save are no part of it.
        if (!RunUntil([&] { return window->LoadingCounter() == 0; }, 10000)) {
            Fail("the reads after a save never ended");
        }
        Run(20);
    }
    bare->Stop();

    std::printf("%s\n", nlohmann::json{{"spin_cpu_percent", spinning},
                                       {"idle_cpu_percent", idle},
                                       {"spin_seconds", kSpinMilliseconds / 1000.0},
                                       {"save_ms", Median(saves)},
                                       {"agent_ms", Median(agentTimes)},
                                       {"saves", kSaves}}
                            .dump()
                            .c_str());
    window.reset();
    return 0;
}
