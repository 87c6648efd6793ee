#include "Views/Chat/conversationlistview.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "Views/Chat/conversationitemdelegate.h"

ConversationListView::ConversationListView(QWidget* parent) : RowButtonListView(parent) {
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

void ConversationListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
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
        if (event->button() == Qt::LeftButton && RowButtonRect(row).contains(event->position().toPoint())) {
            PressRowButton(row);
        }
        event->accept();
        return;
    }
    RowButtonListView::mouseReleaseEvent(event);
}
