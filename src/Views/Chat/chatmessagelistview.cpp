#include "Views/Chat/chatmessagelistview.h"

#include <QScrollBar>
#include <algorithm>

namespace {

// The pause after a layout, in multiples of what that layout took.
constexpr qint64 kPauseFactor = 10;
// Never longer than this: a new message shows within a moment however long the list.
constexpr qint64 kLongestPauseMs = 250;

}  // namespace

ChatMessageListView::ChatMessageListView(QWidget* parent) : QListView(parent) {
    layoutTimer_.setSingleShot(true);
    connect(&layoutTimer_, &QTimer::timeout, this, &ChatMessageListView::LayOutAppendedRows);
}

void ChatMessageListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (parent.isValid() || model() == nullptr || end + 1 != model()->rowCount(parent)) {
        // Rows put in between others move every row after them: laid out as the list view does.
        layoutTimer_.stop();
        QListView::rowsInserted(parent, start, end);
        return;
    }
    // The rows laid out so far keep their places; the new ones follow once laid out.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (layoutTimer_.isActive()) {
        return;
    }
    const qint64 pauseMs = std::min(kLongestPauseMs, lastLayoutNs_ * kPauseFactor / 1'000'000);
    const qint64 elapsedMs = sinceLayout_.isValid() ? sinceLayout_.elapsed() : pauseMs;
    layoutTimer_.start(static_cast<int>(std::max<qint64>(0, pauseMs - elapsedMs)));
}

void ChatMessageListView::reset() {
    layoutTimer_.stop();
    lastLayoutNs_ = 0;
    sinceLayout_.invalidate();
    QListView::reset();
}

void ChatMessageListView::LayOutAppendedRows() {
    QElapsedTimer timer;
    timer.start();
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    viewport()->update();
    lastLayoutNs_ = timer.nsecsElapsed();
    sinceLayout_.start();
}
