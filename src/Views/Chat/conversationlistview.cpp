/*
 * Adds two things to the base list: a delayed layout for appended rows, and mouse and key handling
 * for a button that has no widget. rowsInserted marks a layout as pending and starts the timer;
 * until it is done, currentChanged and scrollTo only note what was asked. LayOutAppendedRows does
 * the layout and then replays both, from the timer or earlier, when visualRect or indexAt needs a
 * position.
 */
#include "Views/Chat/conversationlistview.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "Views/Chat/conversationitemdelegate.h"

namespace {

// While conversations keep coming, the list is laid out and painted at most this often.
constexpr int kLayoutPauseMs = 50;

}  // namespace

ConversationListView::ConversationListView(QWidget* parent) : RowButtonListView(parent) {
    layoutTimer_.setSingleShot(true);
    connect(&layoutTimer_, &QTimer::timeout, this, &ConversationListView::LayOutAppendedRows);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            Q_EMIT OpenRequested(index.row());
        }
    });
}

void ConversationListView::PressRowButton(int row) {
    if (RowHasButton(row)) {
        Q_EMIT InfoRequested(row);
    }
}

QRect ConversationListView::RowButtonRect(int row) const {
    if (!RowHasButton(row)) {
        return {};
    }
    return ConversationItemDelegate::InfoButtonRect(visualRect(model()->index(row, 0, rootIndex())));
}

void ConversationListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // Only rows added at the very end of a visible, flat list can wait, because they move none of
    // the others. Otherwise a waiting layout is finished first and the base class handles the
    // insertion at once.
    if (!isVisible() || parent.isValid() || model() == nullptr || end + 1 != model()->rowCount(parent)) {
        LayOutAppendedRows();
        RowButtonListView::rowsInserted(parent, start, end);
        return;
    }
    // The rows laid out so far keep their places; the new ones follow once laid out.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (layoutPending_) {
        return;
    }
    layoutPending_ = true;
    // Twenty ms after the last layout the timer waits another 30; for the first one, or after a
    // quiet spell, it waits 0. Even then it fires from the event loop, so rows appended in one go
    // share a layout.
    const qint64 elapsedMs = sinceLayout_.isValid() ? sinceLayout_.elapsed() : kLayoutPauseMs;
    layoutTimer_.start(static_cast<int>(qMax<qint64>(0, kLayoutPauseMs - elapsedMs)));
}

void ConversationListView::LayOutAppendedRows() {
    if (!layoutPending_) {
        return;
    }
    // Cleared before the layout, because the calls below can come back through visualRect,
    // currentChanged or scrollTo, which must now act and not wait again.
    layoutPending_ = false;
    layoutTimer_.stop();
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    sinceLayout_.start();
    if (currentChangePending_) {
        currentChangePending_ = false;
        const QModelIndex previous = previousCurrent_;
        previousCurrent_ = QPersistentModelIndex();
        RowButtonListView::currentChanged(currentIndex(), previous);
    }
    if (scrollTarget_.isValid()) {
        const QModelIndex target = scrollTarget_;
        scrollTarget_ = QPersistentModelIndex();
        RowButtonListView::scrollTo(target, scrollHint_);
    }
    viewport()->update();
}

void ConversationListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (layoutPending_) {
        // If the current row goes from 4 to 5 to 6 while waiting, the base class gets one change,
        // from 4 to 6.
        if (!currentChangePending_) {
            currentChangePending_ = true;
            previousCurrent_ = previous;
        }
        return;
    }
    RowButtonListView::currentChanged(current, previous);
}

QRegion ConversationListView::visualRegionForSelection(const QItemSelection& selection) const {
    if (layoutPending_) {
        // The whole list is painted with the layout.
        return {};
    }
    return RowButtonListView::visualRegionForSelection(selection);
}

void ConversationListView::paintEvent(QPaintEvent* event) {
    // A paint shows the rows laid out so far: the appended ones come with their layout.
    painting_ = true;
    RowButtonListView::paintEvent(event);
    painting_ = false;
}

QRect ConversationListView::visualRect(const QModelIndex& index) const {
    // Laying out in the middle of a paint would move the rows being drawn, so a paint uses the
    // places it has.
    if (!painting_) {
        const_cast<ConversationListView*>(this)->LayOutAppendedRows();
    }
    return RowButtonListView::visualRect(index);
}

QModelIndex ConversationListView::indexAt(const QPoint& point) const {
    const_cast<ConversationListView*>(this)->LayOutAppendedRows();
    return RowButtonListView::indexAt(point);
}

void ConversationListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // A later call replaces an earlier one, so only the last target is scrolled to.
    if (layoutPending_) {
        scrollTarget_ = index;
        scrollHint_ = hint;
        return;
    }
    RowButtonListView::scrollTo(index, hint);
}

// What was held back refers to rows from before the reset, so it is dropped and not replayed.
void ConversationListView::reset() {
    layoutTimer_.stop();
    layoutPending_ = false;
    currentChangePending_ = false;
    previousCurrent_ = QPersistentModelIndex();
    scrollTarget_ = QPersistentModelIndex();
    RowButtonListView::reset();
}

void ConversationListView::keyPressEvent(QKeyEvent* event) {
    // The current row's information button: Ctrl+I, or the menu key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (currentIndex().isValid() && RowHasButton(currentIndex().row()) &&
        ((event->key() == Qt::Key_I && modifiers == Qt::ControlModifier) ||
         (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier))) {
        PressRowButton(currentIndex().row());
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Enter on the number pad carries KeypadModifier, which must not count as a modifier
            // here.
            if (currentIndex().isValid() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                Q_EMIT OpenRequested(currentIndex().row());
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    RowButtonListView::keyPressEvent(event);
}

void ConversationListView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // The base class does not see this press, so the row is not selected and clicked, which would
    // open it, is not emitted.
    if (event->button() == Qt::LeftButton && index.isValid() && RowButtonRect(index.row()).contains(at)) {
        infoPressedRow_ = index.row();
        event->accept();
        return;
    }
    infoPressedRow_ = -1;
    RowButtonListView::mousePressEvent(event);
}

void ConversationListView::mouseReleaseEvent(QMouseEvent* event) {
    if (infoPressedRow_ >= 0) {
        const int row = infoPressedRow_;
        infoPressedRow_ = -1;
        // The button acts only when the left button goes down and up on it; moving off before
        // letting go cancels.
        if (event->button() == Qt::LeftButton && RowButtonRect(row).contains(event->position().toPoint())) {
            PressRowButton(row);
        }
        event->accept();
        return;
    }
    RowButtonListView::mouseReleaseEvent(event);
}
