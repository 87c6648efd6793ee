#pragma once

#include <QCache>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <memory>
#include <vector>

class QAbstractItemModel;
class QTextLayout;

// Paints each chat message as a speech bubble: received ones on the left with the pointer at the
// bottom-left, sent ones turned by half a turn on the right. Rows are measured and drawn with the
// view's font. A long message shows its first lines and a "Show more" control under them (or
// "Show less" under the whole text once expanded); the focused message of a focused view gets a
// ring round its bubble.
//
// Laying out a message costs around a tenth of a millisecond, and the view asks for the size of
// every row whenever it lays out. So measurements are kept per text width, and when a burst of
// rows arrives at once (a long conversation opened) only the first ones are measured on the spot:
// the rest get an estimate and are measured in short slices while the event loop is idle, most
// recent first (the rows the view shows after scrolling to the bottom); the view is told to lay
// out again as exact sizes come in.
class ChatMessageDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Role of the direction text: "Sent" for the user's own messages.
    static constexpr int kDirectionRole = Qt::UserRole + 1;
    // Role of the message's moment (microseconds since the epoch); rows stand in its order.
    static constexpr int kMomentRole = Qt::UserRole + 2;
    // Role of the expanded state of a long message (bool, collapsed when absent).
    static constexpr int kExpandedRole = Qt::UserRole + 3;
    // Role of whether the message is long (bool); worked out from the text when absent.
    static constexpr int kLongRole = Qt::UserRole + 4;
    static constexpr const char* kSent = "Sent";
    static constexpr const char* kReceived = "Received";

    explicit ChatMessageDelegate(QObject* parent = nullptr);
    ~ChatMessageDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width the message text wraps at for a row of `rowWidth` pixels.
    float TextWidth(int rowWidth) const;

    // Where a long message's "Show more" / "Show less" control is, in the coordinates of
    // `option.rect`; empty for a message that is not long.
    QRect ToggleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // How many times a message text was laid out (measured or for painting), for the benchmarks.
    quint64 LayoutCount() const { return layoutCount_; }

    // True while rows wait for their exact size.
    bool HasPendingMeasures() const { return !pendingKeys_.isEmpty(); }

    // What a row shows: its text, whole or collapsed.
    struct Shown {
        QString text;
        bool isLong = false;
        bool collapsed = false;
        // The text for the caches: a long message's whole text is told apart from its first lines.
        QString key;
    };

private:
    struct Measure {
        qreal height = 0;
    };

    static Shown ShownOf(const QModelIndex& index);

    // The exact size of each row of the model at one row width; an invalid size where the row was
    // never measured, only estimated, or has changed since.
    struct RowSizes {
        int rowWidth = 0;
        quint64 lastUse = 0;
        std::vector<QSize> sizes;
    };
    RowSizes& RowSizesAt(int rowWidth) const;
    void Watch(const QAbstractItemModel* model) const;
    void ForgetRowSizes() const;
    void OnRowsInserted(const QModelIndex& parent, int first, int last) const;
    void OnRowsRemoved(const QModelIndex& parent, int first, int last) const;
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) const;

    // A plain text layout of the text at the width with the font (see SetChatMessageText), and
    // its measurement: the text is shaped here once, and the same layout is painted.
    Measure Prepare(QTextLayout& layout, const Shown& shown, float textWidth) const;
    void UseFont(const QFont& font) const;
    // `exact` (when given) tells whether the measure is exact or an estimate.
    Measure MeasureFor(const Shown& shown, float textWidth, bool* exact = nullptr) const;
    Measure MeasureNow(const Shown& shown, float textWidth) const;
    Measure Estimate(const Shown& shown, float textWidth) const;
    int ToggleHeight() const;
    QString ToggleText(bool collapsed) const;
    QHash<QString, Measure>& MeasuresAt(float textWidth) const;
    void MeasurePending();

    const int cornerRadius_;
    const int topPadding_;
    const int bottomPadding_;
    const int leftPadding_;
    const int rightPadding_;
    const int verticalMargin_;
    const int horizontalMargin_;
    const int pointerWidth_;
    const int pointerHeight_;
    const float widthFraction_;

    mutable QFont font_;
    // Row sizes of the watched model, for a few row widths. The view asks for the size of every row
    // each time it lays out; a row's size changes only with its data, its place or the width, and
    // the model tells of the first two.
    mutable std::vector<RowSizes> rowSizes_;
    mutable const QAbstractItemModel* watched_ = nullptr;
    mutable std::vector<QMetaObject::Connection> watchConnections_;
    // The same font for text that needs no shaping (see NeedsShaping).
    mutable QFont plainFont_;
    // Exact measurements by text width, then by text (a few widths: with and without scroll bar).
    mutable QHash<float, QHash<QString, Measure>> measures_;
    mutable QHash<float, quint64> widthUse_;
    mutable quint64 useCounter_ = 0;
    // Rows waiting for an exact measurement, by width, oldest first; measured from the back.
    mutable QHash<float, std::vector<Shown>> pending_;
    mutable QSet<QPair<float, QString>> pendingKeys_;
    // How often each width was asked for since the last slice: the view's main layout asks most.
    // (count, sequence number of the latest request); pairs compare by count, then by recency.
    mutable QHash<float, QPair<int, quint64>> requestsSinceSlice_;
    float mainWidth_ = -1.0F;
    mutable int syncBudget_;
    mutable qreal averageCharWidth_ = 1;
    mutable qreal lineSpacing_ = 1;
    mutable quint64 layoutCount_ = 0;
    mutable QTimer measureTimer_;
    QElapsedTimer sinceRelayout_;
    bool relayoutAsked_ = false;
    // Layouts of recently measured or painted rows, kept from their measurement so that a row
    // seen soon after it came (a received message, an expanded one) is laid out once.
    mutable QCache<QString, QTextLayout> paintLayouts_;
    mutable float paintWidth_ = -1.0F;
};
