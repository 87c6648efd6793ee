#pragma once

#include <QElapsedTimer>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QTimer>

#include "Views/Chat/rowbuttonlistview.h"

// The conversation list. A click on a row, or Return, Enter or Space on the current row, asks to
// open its conversation; a click on a row's information button (or its press by a screen reader)
// asks for the specialist's details and neither selects nor opens the row. The information button
// of the current row is pressed from the keyboard with Ctrl+I or the menu key.
//
// Conversations come one at a time (a search's results, messages of specialists new to the list),
// and each new one becomes current and is scrolled to. Laid out, scrolled to and painted one by one
// that would cost a repaint of the whole list per conversation: rows appended while the list is
// shown are laid out together instead, at once when the list has been quiet and otherwise after a
// short pause, and the change of current row and the scroll are carried out with that layout.
// Anything that asks where a row is gets the layout done first.
class ConversationListView : public RowButtonListView {
    Q_OBJECT

public:
    explicit ConversationListView(QWidget* parent = nullptr);

    void PressRowButton(int row) override;
    QRect RowButtonRect(int row) const override;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void reset() override;

    // True while appended rows wait for their layout.
    bool HasPendingLayout() const { return layoutPending_; }

Q_SIGNALS:
    void OpenRequested(int row);
    void InfoRequested(int row);

protected Q_SLOTS:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected:
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void LayOutAppendedRows();

    QTimer layoutTimer_;
    bool layoutPending_ = false;
    bool painting_ = false;
    QElapsedTimer sinceLayout_;
    // Held back until the appended rows are laid out: the current row before the first change,
    // and the row to scroll to.
    bool currentChangePending_ = false;
    QPersistentModelIndex previousCurrent_;
    QPersistentModelIndex scrollTarget_;
    ScrollHint scrollHint_ = EnsureVisible;
    // The row whose information button the pointer went down on, or -1.
    int infoPressedRow_ = -1;
};
