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

class InertTextDocument;

// Paints each chat message as a speech bubble: received ones on the left with the pointer at the
// bottom-left, sent ones turned by half a turn on the right. Rows are measured with Roboto 12 pt
// and drawn with the application font.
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
    static constexpr const char* kSent = "Sent";
    static constexpr const char* kReceived = "Received";

    explicit ChatMessageDelegate(QObject* parent = nullptr);
    ~ChatMessageDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width the message text wraps at for a row of `rowWidth` pixels.
    float TextWidth(int rowWidth) const;

    // True while rows wait for their exact size.
    bool HasPendingMeasures() const { return !pendingKeys_.isEmpty(); }

private:
    struct Measure {
        qreal idealWidth = 0;
        qreal height = 0;
    };

    // A document laid out for the text at the width with the font (see SetChatMessageText).
    static void Prepare(InertTextDocument& document, const QString& displayText, float textWidth,
                        const QFont& font);
    Measure MeasureFor(const QString& displayText, float textWidth) const;
    Measure MeasureNow(const QString& displayText, float textWidth) const;
    Measure Estimate(const QString& displayText, float textWidth) const;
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

    QFont measureFont_;
    // Exact measurements by text width, then by text (a few widths: with and without scroll bar).
    mutable QHash<float, QHash<QString, Measure>> measures_;
    mutable QHash<float, quint64> widthUse_;
    mutable quint64 useCounter_ = 0;
    // Rows waiting for an exact measurement, by width, oldest first; measured from the back.
    mutable QHash<float, std::vector<QString>> pending_;
    mutable QSet<QPair<float, QString>> pendingKeys_;
    // How often each width was asked for since the last slice: the view's main layout asks most.
    // (count, sequence number of the latest request); pairs compare by count, then by recency.
    mutable QHash<float, QPair<int, quint64>> requestsSinceSlice_;
    float mainWidth_ = -1.0F;
    // One document reused for every measurement.
    std::unique_ptr<InertTextDocument> measureDocument_;
    mutable int syncBudget_;
    qreal averageCharWidth_ = 1;
    qreal lineSpacing_ = 1;
    mutable QTimer measureTimer_;
    QElapsedTimer sinceRelayout_;
    bool relayoutAsked_ = false;
    // Documents of recently painted rows (application font), so repaints do not lay out again.
    mutable QCache<QString, InertTextDocument> paintDocuments_;
    mutable float paintWidth_ = -1.0F;
    mutable QFont paintFont_;
};
