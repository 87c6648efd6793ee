// orv-bench-chat: the chat window with the program's fonts and style sheet, against the simulator.
//  - opening a conversation of 10,000 stored messages until the message view has painted one
//    screen (median of a few openings);
//  - the longest gap between paints of the window while a message is sent and the agent takes
//    its time to answer (a request must never hold up painting);
//  - 10,000 messages received one at a time into an open conversation, each handled in its own
//    turn of the event loop as they would arrive from the hub, until the view has laid out and
//    painted the last and measured every row (all of it runs on the window's thread);
//  - the worst shapes of a 32 KB message found so far, each received into an open conversation
//    and painted (the slowest is reported).
// The last two count the processor time of the window's thread (what they cost it, not how long
// a loaded machine took); the wall time of receiving is reported beside it. Receiving is done
// `--receive-runs` times (default 10), each into a conversation of its own: "receive_ms" is the
// slowest run, "receive_runs_ms" all of them, and "layouts_per_message" how often each received
// message's text was laid out (where the delegate counts it).
// Prints one JSON line: {"open_ms", "gap_ms", "gap_limit_ms", "answer_delay_ms", "receive_ms",
// "receive_runs_ms", "receive_wall_ms", "receive_count", "layouts_per_message", "worst_32k_ms",
// "worst_32k_shape", "shapes", "expanded"}; "expanded" holds, where a long message shows its first
// lines, what expanding each shape to its whole text and painting it cost.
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
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#include "Entities/Chat/chatmessage.h"
#include "Entities/Chat/conversation.h"
#include "Entities/Chat/lastchatmessage.h"
#include "Entities/timeparse.h"
#include "Services/conversationrepository.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/chatmessagelistview.h"
#include "agentsimulator.h"
#include "applicationbootstrap.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::chat::ChatMessage;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::services::ConversationRepository;

constexpr int kMessageCount = 10000;
constexpr int kReceivedCount = 10000;
constexpr std::size_t kWorstShapeBytes = 32 * 1024;
constexpr int kOpenings = 3;
constexpr int kReceiveRuns = 10;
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

// Waits as the event loop does, asleep until something comes (a tick wakes it to check `done` and
// the time): a wait that spun would count its own turns in the thread's processor time.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

std::string RepeatedTo(const std::string& part, std::size_t bytes) {
    std::string text;
    while (text.size() + part.size() <= bytes) {
        text += part;
    }
    return text;
}

// Messages of about 32 KB that cost the most to lay out and draw, as far as they were looked for.
std::vector<std::pair<std::string, std::string>> WorstShapes() {
    return {
        {"nested tables", RepeatedTo("<table><tr><td>", kWorstShapeBytes)},
        {"quote marks", std::string(kWorstShapeBytes, '"')},
        {"one word", std::string(kWorstShapeBytes, 'w')},
        {"line feeds", std::string(kWorstShapeBytes, '\n')},
        {"short lines", RepeatedTo("w\n", kWorstShapeBytes)},
        {"bold letters", RepeatedTo("<b>w</b>x", kWorstShapeBytes)},
        {"entities", RepeatedTo("&#233;&lt;", kWorstShapeBytes)},
        {"combining marks", "a" + RepeatedTo("\xCC\x81", kWorstShapeBytes - 1)},
        {"mixed directions", RepeatedTo("a\xD7\x90 ", kWorstShapeBytes)},
        {"direction overrides", RepeatedTo("\xE2\x80\xAE"
                                           "ab"
                                           "\xE2\x80\xAC",
                                           kWorstShapeBytes)},
        {"emoji sequences", RepeatedTo("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                       "\xF0\x9F\x91\xA7\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7",
                                       kWorstShapeBytes)},
        {"words", RepeatedTo("lorem ipsum dolor sit amet ", kWorstShapeBytes)},
    };
}

// Processor time of the calling thread: what the window's thread spent, whatever else the machine
// was doing meanwhile.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "orv-bench-chat: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    // "--received N" receives N messages instead of kReceivedCount (to see how the cost grows).
    // "--stored N" opens a conversation of N messages instead of kMessageCount.
    int receivedCount = kReceivedCount;
    int messageCount = kMessageCount;
    int receiveRuns = kReceiveRuns;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--receive-runs") {
            receiveRuns = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::string(argv[i]) == "--received") {
            receivedCount = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::string(argv[i]) == "--stored") {
            messageCount = std::max(1, std::atoi(argv[i + 1]));
        }
    }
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
    for (int i = 0; i < messageCount; ++i) {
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
        if (view->model()->rowCount() != messageCount) {
            Fail(
                fmt::format("the view shows {} rows instead of {}", view->model()->rowCount(), messageCount));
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

    simulator.SetAnswerDelay(Hub::Chat, std::chrono::milliseconds(0));
    auto* listView = qobject_cast<ChatMessageListView*>(view);
    if (listView == nullptr) {
        Fail("the message view is not a ChatMessageListView");
    }
    auto* delegate = qobject_cast<ChatMessageDelegate*>(view->itemDelegate());
    if (delegate == nullptr) {
        Fail("the message view has no ChatMessageDelegate");
    }
    // What the phases before left to measure in the background is not counted below.
    const auto settle = [&] {
        if (!ProcessUntil([&] { return !delegate->HasPendingMeasures() && !listView->HasPendingLayout(); },
                          60000)) {
            Fail("the message view never settled");
        }
        ProcessUntil([] { return false; }, 50);
    };
    const auto laidOutAndPainted = [&](int paintsBefore) {
        return ProcessUntil([&] { return !listView->HasPendingLayout(); }, 30000) &&
               ProcessUntil([&] { return viewPaints.paints > paintsBefore; }, 30000);
    };

    // How often the delegate laid out a message's text, where it counts that.
    // (Generic, so that a delegate without the count still compiles.)
    const auto layoutsOf = [](auto* counting) -> double {
        if constexpr (requires { counting->LayoutCount(); }) {
            return static_cast<double>(counting->LayoutCount());
        } else {
            return -1;
        }
    };
    const auto layouts = [&] { return layoutsOf(delegate); };

    // Received one by one into an open conversation, run after run.
    std::vector<double> receiveRunsMs;
    double receiveWallMs = 0;
    double layoutsPerMessage = 0;
    tavero::orv::entities::ChatTimePoint received = moment;
    for (int run = 0; run < receiveRuns; ++run) {
        const Conversation receiving(fmt::format("receiver{}", run), "Re Ceiver", "1",
                                     LastChatMessage(false, "", moment));
        window.AddConversationToUi(receiving);
        window.LoadConversationMessages(receiving);
        settle();
        const double layoutsBefore = layouts();
        const int paintsBeforeRun = viewPaints.paints;
        QElapsedTimer receiveTimer;
        receiveTimer.start();
        const double receiveCpuStart = ThreadCpuMs();
        for (int i = 0; i < receivedCount; ++i) {
            received += std::chrono::milliseconds(700);
            std::string text = fmt::format("Received {}.{}: ", run, i);
            text.append(static_cast<std::size_t>(10 + (i * 53) % 150), static_cast<char>('a' + i % 26));
            window.OnChatMessageReceived(
                ChatMessage(text, receiving.userId, receiving.userName, receiving.tenant, received, false));
            QCoreApplication::processEvents();
        }
        const int paintsAfterReceiving = viewPaints.paints;
        view->viewport()->update();
        if (!laidOutAndPainted(paintsAfterReceiving)) {
            Fail("the received messages were never laid out and painted");
        }
        // Measuring the rows off screen is left for the idle event loop; it is work the messages
        // caused all the same, and counted here.
        if (!ProcessUntil([&] { return !delegate->HasPendingMeasures() && !listView->HasPendingLayout(); },
                          60000)) {
            Fail("the received messages were never all measured");
        }
        receiveRunsMs.push_back(ThreadCpuMs() - receiveCpuStart);
        receiveWallMs = std::max(receiveWallMs, static_cast<double>(receiveTimer.nsecsElapsed()) / 1e6);
        const double perMessage = layoutsBefore >= 0 ? (layouts() - layoutsBefore) / receivedCount : -1;
        layoutsPerMessage = layoutsBefore >= 0 ? std::max(layoutsPerMessage, perMessage) : -1;
        std::fprintf(stderr, "receive run %d: %.1f ms, %.2f layouts per message, %d paints of the view\n",
                     run, receiveRunsMs.back(), perMessage, viewPaints.paints - paintsBeforeRun);
        if (view->model()->rowCount() != receivedCount) {
            Fail(fmt::format("the view shows {} received rows instead of {}", view->model()->rowCount(),
                             receivedCount));
        }
    }
    const double receiveMs = *std::max_element(receiveRunsMs.begin(), receiveRunsMs.end());
    std::string receiveRunsText;
    for (const double ms : receiveRunsMs) {
        receiveRunsText += fmt::format("{}{:.1f}", receiveRunsText.empty() ? "" : ", ", ms);
    }

    // The worst shapes of a long message, each into a conversation of its own.
    double worstMs = 0;
    std::string worstShape;
    std::string shapes;
    std::string expands;
    int shapeNumber = 0;
    for (const auto& [shapeName, text] : WorstShapes()) {
        const std::string& shape = shapeName;
        const Conversation target(fmt::format("shape{}", ++shapeNumber), "Shape", "1",
                                  LastChatMessage(false, "", moment));
        window.AddConversationToUi(target);
        window.LoadConversationMessages(target);
        settle();
        const int paintsBefore = viewPaints.paints;
        const double cpuStart = ThreadCpuMs();
        window.OnChatMessageReceived(ChatMessage(text, target.userId, target.userName, target.tenant,
                                                 ChatTimePoint(moment + std::chrono::hours(1)), false));
        if (!ProcessUntil([&] { return !listView->HasPendingLayout(); }, 30000)) {
            Fail("a long message was never laid out");
        }
        view->viewport()->repaint();
        if (viewPaints.paints <= paintsBefore) {
            Fail("a long message was never painted");
        }
        const double ms = ThreadCpuMs() - cpuStart;
        shapes += fmt::format("{}\"{}\": {:.2f}", shapes.empty() ? "" : ", ", shape, ms);
        if (ms > worstMs) {
            worstMs = ms;
            worstShape = shape;
        }
        // Where a long message shows its first lines: expanding it to the whole text and painting.
        [&](auto* expanding) {
            if constexpr (requires { expanding->PressRowButton(0); }) {
                if (expanding->RowHasButton(0)) {
                    const int paintsBeforeExpanding = viewPaints.paints;
                    const double expandStart = ThreadCpuMs();
                    expanding->PressRowButton(0);
                    view->viewport()->repaint();
                    if (viewPaints.paints <= paintsBeforeExpanding) {
                        Fail("an expanded message was never painted");
                    }
                    expands += fmt::format("{}\"{}\": {:.2f}", expands.empty() ? "" : ", ", shape,
                                           ThreadCpuMs() - expandStart);
                }
            }
        }(listView);
    }

    std::printf(
        "{\"open_ms\": %.2f, \"gap_ms\": %lld, \"gap_limit_ms\": %.0f, \"answer_delay_ms\": %lld, "
        "\"receive_ms\": %.2f, \"receive_runs_ms\": [%s], \"receive_wall_ms\": %.2f, \"receive_count\": %d, "
        "\"layouts_per_message\": %.2f, \"worst_32k_ms\": %.2f, "
        "\"worst_32k_shape\": \"%s\", "
        "\"shapes\": {%s}, \"expanded\": {%s}}\n",
        openings[openings.size() / 2], static_cast<long long>(gap), kGapLimitMs,
        static_cast<long long>(kAnswerDelay.count()), receiveMs, receiveRunsText.c_str(), receiveWallMs,
        receivedCount, layoutsPerMessage, worstMs, worstShape.c_str(), shapes.c_str(), expands.c_str());
    std::fflush(stdout);
    window.hide();
    return 0;
}
