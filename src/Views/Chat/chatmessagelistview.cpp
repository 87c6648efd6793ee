#include "Views/Chat/chatmessagelistview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "Views/Chat/chatmessagedelegate.h"
#include "Views/Chat/chatmessageitem.h"

namespace {

// The pause after a layout, in multiples of what that layout took.
constexpr qint64 kPauseFactor = 10;
// Never longer than this: a new message shows within a moment however long the list.
constexpr qint64 kLongestPauseMs = 250;
// Never shorter than this while messages keep coming: each layout is followed by a paint of the
// view, whose cost does not depend on how many rows came, and a burst that got more of them took
// longer and so got more of them again (receiving then cost the thread one of two very different
// times from run to run).
constexpr qint64 kShortestPauseMs = 50;
// One step of the arrows and the wheel: a few lines of text.
constexpr int kScrollStepPixels = 20;

}  // namespace

ChatMessageListView::ChatMessageListView(QWidget* parent) : RowButtonListView(parent) {
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that came and went would change the width the texts wrap at, and every message
    // would be laid out again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(kScrollStepPixels);
    SetButtonRoles(ChatMessageItem::kToggleNameRole, -1);
    layoutTimer_.setSingleShot(true);
    connect(&layoutTimer_, &QTimer::timeout, this, &ChatMessageListView::LayOutAppendedRows);
}

void ChatMessageListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (parent.isValid() || model() == nullptr || end + 1 != model()->rowCount(parent)) {
        // Rows put in between others move every row after them: laid out as the list view does.
        layoutTimer_.stop();
        RowButtonListView::rowsInserted(parent, start, end);
        return;
    }
    // The rows laid out so far keep their places; the new ones follow once laid out.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (layoutTimer_.isActive()) {
        return;
    }
    const qint64 pauseMs =
        std::min(kLongestPauseMs,
                 std::max(kShortestPauseMs, (lastLayoutNs_ + lastPaintNs_) * kPauseFactor / 1'000'000));
    const qint64 elapsedMs = sinceLayout_.isValid() ? sinceLayout_.elapsed() : pauseMs;
    layoutTimer_.start(static_cast<int>(std::max<qint64>(0, pauseMs - elapsedMs)));
}

void ChatMessageListView::paintEvent(QPaintEvent* event) {
    QElapsedTimer timer;
    timer.start();
    RowButtonListView::paintEvent(event);
    lastPaintNs_ = timer.nsecsElapsed();
}

void ChatMessageListView::reset() {
    layoutTimer_.stop();
    lastLayoutNs_ = 0;
    lastPaintNs_ = 0;
    sinceLayout_.invalidate();
    RowButtonListView::reset();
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

QRect ChatMessageListView::RowButtonRect(int row) const {
    auto* delegate = qobject_cast<ChatMessageDelegate*>(itemDelegate());
    if (delegate == nullptr || model() == nullptr || row < 0 || row >= model()->rowCount(rootIndex())) {
        return {};
    }
    const QModelIndex index = model()->index(row, 0, rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate->ToggleRect(option, index);
}

void ChatMessageListView::PressRowButton(int row) {
    if (!RowHasButton(row)) {
        return;
    }
    const QModelIndex index = model()->index(row, 0, rootIndex());
    const bool expanding = !index.data(ChatMessageDelegate::kExpandedRole).toBool();
    // The top of the message stays where it is: expanding grows it downwards, and collapsing a
    // message read to its end brings its first lines back into view.
    const bool topAbove = visualRect(index).top() < 0;
    model()->setData(index, expanding, ChatMessageDelegate::kExpandedRole);
    setCurrentIndex(index);
    layoutTimer_.stop();
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    if (!expanding && topAbove) {
        scrollTo(index, QAbstractItemView::PositionAtTop);
    }
    viewport()->update();
}

void ChatMessageListView::keyPressEvent(QKeyEvent* event) {
    const bool pressKey =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (pressKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        currentIndex().isValid() && RowHasButton(currentIndex().row())) {
        PressRowButton(currentIndex().row());
        event->accept();
        return;
    }
    // A message taller than the view is read with the arrows and the page keys before they move on
    // to the next message.
    if (currentIndex().isValid() && event->modifiers() == Qt::NoModifier) {
        const QRect current = visualRect(currentIndex());
        QScrollBar* bar = verticalScrollBar();
        const bool forward = event->key() == Qt::Key_Down || event->key() == Qt::Key_PageDown;
        const bool backward = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        const bool page = event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp;
        if ((forward && current.bottom() > viewport()->height()) || (backward && current.top() < 0)) {
            const int step = page ? bar->pageStep() : bar->singleStep();
            bar->setValue(bar->value() + (forward ? step : -step));
            event->accept();
            return;
        }
    }
    RowButtonListView::keyPressEvent(event);
}

void ChatMessageListView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    togglePressedRow_ = -1;
    if (event->button() == Qt::LeftButton && index.isValid() && RowButtonRect(index.row()).contains(at)) {
        togglePressedRow_ = index.row();
        event->accept();
        return;
    }
    RowButtonListView::mousePressEvent(event);
}

void ChatMessageListView::mouseReleaseEvent(QMouseEvent* event) {
    if (togglePressedRow_ >= 0) {
        const int row = togglePressedRow_;
        togglePressedRow_ = -1;
        if (event->button() == Qt::LeftButton && RowButtonRect(row).contains(event->position().toPoint())) {
            PressRowButton(row);
        }
        event->accept();
        return;
    }
    RowButtonListView::mouseReleaseEvent(event);
}
