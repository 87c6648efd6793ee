#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "Views/Chat/rowbuttonlistview.h"

// The list of a conversation's messages. The toolkit's list view lays out every row again after
// each insertion, so a conversation that receives its messages one at a time would cost the
// square of its length. Here rows appended at the end are laid out together: at once when the
// view has been quiet, otherwise after a pause as long as a few of its last layouts took, so that
// laying out never takes more than a small share of the thread however fast messages arrive.
//
// It scrolls by pixels, so that a message taller than the view can be read whole, with the pointer
// or with the arrows and page keys, which scroll through the current message before they move on
// to the next. A long
// message's "Show more" / "Show less" control is pressed with a click on it, or with Return, Enter
// or Space while its message is the current one.
class ChatMessageListView : public RowButtonListView {
    Q_OBJECT

public:
    explicit ChatMessageListView(QWidget* parent = nullptr);

    // True while appended rows wait for their layout.
    bool HasPendingLayout() const { return layoutTimer_.isActive(); }

    // A new list (another conversation opened) starts without a pause: the last one's cost says
    // nothing about it.
    void reset() override;

    void PressRowButton(int row) override;
    QRect RowButtonRect(int row) const override;

protected Q_SLOTS:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LayOutAppendedRows();

    QTimer layoutTimer_;
    QElapsedTimer sinceLayout_;
    qint64 lastLayoutNs_ = 0;
    qint64 lastPaintNs_ = 0;
    int togglePressedRow_ = -1;
};
