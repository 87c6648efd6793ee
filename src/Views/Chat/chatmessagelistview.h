#pragma once

#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

// The list of a conversation's messages. The toolkit's list view lays out every row again after
// each insertion, so a conversation that receives its messages one at a time would cost the
// square of its length. Here rows appended at the end are laid out together: at once when the
// view has been quiet, otherwise after a pause as long as a few of its last layouts took, so that
// laying out never takes more than a small share of the thread however fast messages arrive.
class ChatMessageListView : public QListView {
    Q_OBJECT

public:
    explicit ChatMessageListView(QWidget* parent = nullptr);

    // True while appended rows wait for their layout.
    bool HasPendingLayout() const { return layoutTimer_.isActive(); }

    // A new list (another conversation opened) starts without a pause: the last one's cost says
    // nothing about it.
    void reset() override;

protected Q_SLOTS:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void LayOutAppendedRows();

    QTimer layoutTimer_;
    QElapsedTimer sinceLayout_;
    qint64 lastLayoutNs_ = 0;
};
