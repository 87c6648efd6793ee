// orv-bench-chatlist: the chat window's conversation list with many conversations, with the
// program's fonts and style sheet (offscreen; no agent: the window's hub keeps trying in the
// background, which costs nothing measurable).
//  - adding conversations one by one (`AddConversationToUi`, then one turn of the event loop, as
//    when each comes from a search or a message): the processor time of the window's thread for
//    the last ten of `--conversations` (default 1,000), the median of those ten, and all of them;
//  - the heap the conversations take (bytes in use by malloc after minus before, per conversation;
//    glibc only);
//  - a message received for the first conversation once all exist (`OnChatMessageReceived`, then
//    one turn of the event loop), median of 21;
//  - showing the window with all of them until it has painted its list (median of 3 shows).
// Prints one JSON line: {"conversations", "add_last_ms", "add_total_ms", "bytes_per_conversation",
// "receive_ms", "open_ms"}.
#include <fmt/format.h>
#include <malloc.h>
#include <spdlog/spdlog.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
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
#include "Views/Chat/chatmainwindow.h"
#include "applicationbootstrap.h"

namespace {

using tavero::orv::entities::chat::ChatMessage;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;

constexpr int kConversations = 1000;
constexpr int kLastAdds = 10;
constexpr int kReceives = 21;
constexpr int kShows = 3;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }

private:
    QWidget* widget_;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "orv-bench-chatlist: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    int count = kConversations;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--conversations") {
            count = std::max(kLastAdds + 1, std::atoi(argv[i + 1]));
        }
    }
    QApplication app(argc, argv);
    auto environment = tavero::orv::SystemApplicationUiEnvironment();
    environment.isSystemTrayAvailable = [] { return true; };
    if (!tavero::orv::ConfigureApplicationUi(app, QStringLiteral("ORV"),
                                             QStringLiteral("Chat list benchmark"), environment)) {
        Fail("the UI bootstrap failed");
    }

    // Port 1 on the loopback: nothing answers, the hub keeps retrying in the background.
    ChatMainWindow window(1, nullptr);
    auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("ConversationListWidget"));
    if (list == nullptr) {
        Fail("the chat window has no ConversationListWidget");
    }
    const auto moment =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Shown while conversations come, as when the user searches or specialists write.
    window.show();
    if (!ProcessUntil([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); },
                      10000)) {
        Fail("the chat window was never exposed");
    }
    ProcessUntil([] { return false; }, 100);

    malloc_trim(0);
    const std::size_t heapBefore = HeapInUse();
    std::vector<double> adds;
    adds.reserve(static_cast<std::size_t>(count));
    const double totalStart = ThreadCpuMs();
    for (int i = 0; i < count; ++i) {
        const Conversation conversation(
            fmt::format("specialist{}", i), fmt::format("Specialist Number {}", i), "7",
            LastChatMessage(false, fmt::format("Hello from number {}", i), moment));
        const double start = ThreadCpuMs();
        window.AddConversationToUi(conversation);
        QCoreApplication::processEvents();
        adds.push_back(ThreadCpuMs() - start);
    }
    const double totalMs = ThreadCpuMs() - totalStart;
    ProcessUntil([] { return false; }, 300);
    malloc_trim(0);
    const std::size_t heapAfter = HeapInUse();
    if (list->model()->rowCount() != count) {
        Fail(fmt::format("the list shows {} rows instead of {}", list->model()->rowCount(), count));
    }
    const std::vector<double> last(adds.end() - kLastAdds, adds.end());

    std::vector<double> receives;
    for (int i = 0; i < kReceives; ++i) {
        ChatMessage message(fmt::format("More news {}", i), "specialist0", "Specialist Number 0", "7",
                            moment + std::chrono::seconds(i + 1), false);
        const double start = ThreadCpuMs();
        window.OnChatMessageReceived(message);
        QCoreApplication::processEvents();
        receives.push_back(ThreadCpuMs() - start);
    }
    if (list->model()->rowCount() != count) {
        Fail("a received message added a row");
    }
    window.hide();
    ProcessUntil([] { return false; }, 100);

    std::vector<double> shows;
    PaintCount paints(list->viewport());
    for (int i = 0; i < kShows; ++i) {
        const int before = paints.paints;
        QElapsedTimer timer;
        timer.start();
        window.show();
        if (!ProcessUntil(
                [&] {
                    return window.windowHandle() != nullptr && window.windowHandle()->isExposed() &&
                           paints.paints > before;
                },
                10000)) {
            Fail("the conversation list was never painted");
        }
        shows.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        window.hide();
        ProcessUntil([] { return false; }, 100);
    }

    std::printf(
        "{\"conversations\": %d, \"add_last_ms\": %.3f, \"add_total_ms\": %.1f, \"bytes_per_conversation\": "
        "%.0f, "
        "\"receive_ms\": %.3f, \"open_ms\": %.2f}\n",
        count, Median(last), totalMs,
        static_cast<double>(heapAfter > heapBefore ? heapAfter - heapBefore : 0) / count, Median(receives),
        Median(shows));
    std::fflush(stdout);
    return 0;
}
