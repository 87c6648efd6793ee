// orv-bench-chat: the chat window with the program's fonts and style sheet, against the simulator.
//  - opening a conversation of 10,000 stored messages until the message view has painted one
//    screen (median of a few openings);
//  - the longest gap between paints of the window while a message is sent and the agent takes
//    its time to answer (a request must never hold up painting).
// Prints one JSON line: {"open_ms", "gap_ms", "gap_limit_ms", "answer_delay_ms"}.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Entities/Chat/chatmessage.h"
#include "Entities/Chat/conversation.h"
#include "Entities/Chat/lastchatmessage.h"
#include "Entities/timeparse.h"
#include "Services/conversationrepository.h"
#include "Views/Chat/chatmainwindow.h"
#include "agentsimulator.h"
#include "applicationbootstrap.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::entities::chat::ChatMessage;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::services::ConversationRepository;

constexpr int kMessageCount = 10000;
constexpr int kOpenings = 3;
constexpr auto kAnswerDelay = std::chrono::milliseconds(500);
constexpr double kGapLimitMs = 100;
// Paints are asked for at this pace while a request is in flight.
constexpr int kRepaintIntervalMs = 10;

// Counts the paints of one widget and notes when the last one ended.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }

    int paints = 0;
    std::vector<qint64> paintTimes;  // milliseconds of `clock` at each paint
    QElapsedTimer clock;
    bool recordTimes = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            ++paints;
            if (recordTimes) {
                paintTimes.push_back(clock.elapsed());
            }
        }
        return false;
    }

private:
    QWidget* widget_;
};

bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "orv-bench-chat: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    QApplication app(argc, argv);
    auto environment = tavero::orv::SystemApplicationUiEnvironment();
    environment.isSystemTrayAvailable = [] { return true; };
    if (!tavero::orv::ConfigureApplicationUi(app, QStringLiteral("ORV"), QStringLiteral("Chat benchmark"),
                                             environment)) {
        Fail("the UI bootstrap failed");
    }

    AgentSimulator simulator;
    std::string error;
    if (!simulator.Start(&error)) {
        Fail("the simulator did not start: " + error);
    }

    // A long conversation with the directory's first specialist, as the store holds it.
    const std::string userId = "alima";
    const std::string userName = "Ana Lima";
    const std::string tenant = "1";
    auto& repository = ConversationRepository::Instance();
    tavero::orv::entities::ChatTimePoint moment =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) -
        std::chrono::hours(24 * 30);
    for (int i = 0; i < kMessageCount; ++i) {
        moment += std::chrono::minutes(3);
        std::string text = fmt::format("Message {}: ", i);
        text.append(static_cast<std::size_t>(20 + (i * 37) % 180), static_cast<char>('a' + i % 26));
        ChatMessage message(text, userId, i % 3 == 0 ? userName : std::string(), tenant, moment, i % 2 == 0);
        message.SetShowDate(i % 10 == 0);
        message.AddMomentToMessage();
        repository.AddMessage(message);
    }
    const Conversation conversation(userId, userName, tenant, LastChatMessage(false, "last", moment));
    const Conversation other("nobody", "Nobody", "9", LastChatMessage(false, "", moment));

    ChatMainWindow window(simulator.Port(), nullptr);
    window.AddConversationToUi(conversation);
    window.show();
    if (!ProcessUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000)) {
        Fail("the chat window was never exposed");
    }
    auto* view = window.findChild<QListView*>(QStringLiteral("ChatListView"));
    auto* input = window.findChild<QLineEdit*>(QStringLiteral("MessageLineEdit"));
    if (view == nullptr || input == nullptr) {
        Fail("the chat window has no ChatListView or MessageLineEdit");
    }
    PaintWatch viewPaints(view->viewport());
    ProcessUntil([] { return false; }, 200);

    // Opening: from the call until the message view has painted the screen that shows the end of
    // the conversation.
    std::vector<double> openings;
    for (int i = 0; i < kOpenings; ++i) {
        window.LoadConversationMessages(other);
        ProcessUntil([] { return false; }, 100);
        const int paintsBefore = viewPaints.paints;
        QElapsedTimer timer;
        timer.start();
        window.LoadConversationMessages(conversation);
        if (!ProcessUntil([&] { return viewPaints.paints > paintsBefore; }, 30000)) {
            Fail("the message view never painted after opening the conversation");
        }
        openings.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (view->model()->rowCount() != kMessageCount) {
            Fail(fmt::format("the view shows {} rows instead of {}", view->model()->rowCount(),
                             kMessageCount));
        }
    }
    std::sort(openings.begin(), openings.end());

    // A request in flight: the agent answers after kAnswerDelay; the window keeps painting.
    simulator.SetAnswerDelay(Hub::Chat, kAnswerDelay);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, view->viewport(), [&] { view->viewport()->update(); });
    repaint.start(kRepaintIntervalMs);
    ProcessUntil([] { return false; }, 100);
    viewPaints.paintTimes.clear();
    viewPaints.clock.start();
    viewPaints.recordTimes = true;
    input->setText(QStringLiteral("Are you there?"));
    window.BuildSendMessageFromUi();
    const qint64 sendReturned = viewPaints.clock.elapsed();
    if (!ProcessUntil([&] { return input->isEnabled(); }, 10000)) {
        Fail("the sent message was never answered");
    }
    const qint64 answered = viewPaints.clock.elapsed();
    viewPaints.recordTimes = false;
    repaint.stop();
    if (answered < kAnswerDelay.count() / 2) {
        Fail("the answer came before the agent's delay: the measurement saw no request in flight");
    }
    // The gap counts from the press of send: a send that blocked would show here.
    qint64 gap = sendReturned;
    qint64 previous = 0;
    for (const qint64 when : viewPaints.paintTimes) {
        gap = std::max(gap, when - previous);
        previous = when;
    }
    gap = std::max(gap, answered - previous);

    std::printf("{\"open_ms\": %.2f, \"gap_ms\": %lld, \"gap_limit_ms\": %.0f, \"answer_delay_ms\": %lld}\n",
                openings[openings.size() / 2], static_cast<long long>(gap), kGapLimitMs,
                static_cast<long long>(kAnswerDelay.count()));
    std::fflush(stdout);
    window.hide();
    return 0;
}
