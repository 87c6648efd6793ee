#include "Views/Chat/chatmessagedelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

#include "Views/Chat/chatmessagetext.h"
#include "Views/Chat/inerttextdocument.h"

namespace {

// Enough for the rows of a long conversation; past it the measurements start over.
constexpr qsizetype kMaxMeasures = 100000;
constexpr qsizetype kMaxWidths = 8;
constexpr int kMaxPaintDocuments = 256;
// Rows measured on the spot in one burst: more than a screen of messages.
constexpr int kSyncBudget = 64;
// One idle slice of measuring, and how often the view lays out again meanwhile.
constexpr qint64 kSliceMs = 8;
constexpr qint64 kRelayoutEveryMs = 1000;
// The document's default margin, on each side.
constexpr qreal kDocumentMargin = 4;

}  // namespace

ChatMessageDelegate::ChatMessageDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      cornerRadius_(5),
      topPadding_(5),
      bottomPadding_(3),
      leftPadding_(5),
      rightPadding_(5),
      verticalMargin_(10),
      horizontalMargin_(10),
      pointerWidth_(10),
      pointerHeight_(17),
      widthFraction_(0.7F),
      measureFont_(QStringLiteral("Roboto"), 12),
      measureDocument_(std::make_unique<InertTextDocument>()),
      syncBudget_(kSyncBudget),
      paintDocuments_(kMaxPaintDocuments) {
    measureDocument_->setUndoRedoEnabled(false);
    const QFontMetricsF metrics(measureFont_);
    averageCharWidth_ = qMax<qreal>(1, metrics.averageCharWidth());
    lineSpacing_ = metrics.lineSpacing();
    measureTimer_.setSingleShot(true);
    measureTimer_.setInterval(0);
    connect(&measureTimer_, &QTimer::timeout, this, &ChatMessageDelegate::MeasurePending);
}

ChatMessageDelegate::~ChatMessageDelegate() = default;

float ChatMessageDelegate::TextWidth(int rowWidth) const {
    return static_cast<float>(rowWidth) * widthFraction_ - static_cast<float>(horizontalMargin_) -
           static_cast<float>(pointerWidth_) - static_cast<float>(leftPadding_) -
           static_cast<float>(rightPadding_);
}

void ChatMessageDelegate::Prepare(InertTextDocument& document, const QString& displayText, float textWidth,
                                  const QFont& font) {
    QTextOption textOption = document.defaultTextOption();
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(textOption);
    document.setDefaultFont(font);
    SetChatMessageText(document, displayText);
    document.setTextWidth(textWidth);
}

QHash<QString, ChatMessageDelegate::Measure>& ChatMessageDelegate::MeasuresAt(float textWidth) const {
    widthUse_[textWidth] = ++useCounter_;
    auto found = measures_.find(textWidth);
    if (found == measures_.end()) {
        // The view asks for a few odd widths besides its own: the least recently used goes.
        while (measures_.size() >= kMaxWidths) {
            auto oldest = measures_.begin();
            for (auto it = measures_.begin(); it != measures_.end(); ++it) {
                if (widthUse_.value(it.key()) < widthUse_.value(oldest.key())) {
                    oldest = it;
                }
            }
            widthUse_.remove(oldest.key());
            measures_.erase(oldest);
        }
        found = measures_.insert(textWidth, {});
    } else if (found->size() >= kMaxMeasures) {
        found->clear();
    }
    return *found;
}

ChatMessageDelegate::Measure ChatMessageDelegate::MeasureNow(const QString& displayText,
                                                             float textWidth) const {
    Prepare(*measureDocument_, displayText, textWidth, measureFont_);
    const Measure measure{measureDocument_->idealWidth(), measureDocument_->size().height()};
    MeasuresAt(textWidth).insert(displayText, measure);
    return measure;
}

ChatMessageDelegate::Measure ChatMessageDelegate::MeasureFor(const QString& displayText,
                                                             float textWidth) const {
    auto& requests = requestsSinceSlice_[textWidth];
    ++requests.first;
    requests.second = ++useCounter_;
    QHash<QString, Measure>& measures = MeasuresAt(textWidth);
    if (const auto found = measures.constFind(displayText); found != measures.constEnd()) {
        return found.value();
    }
    QPair<float, QString> key(textWidth, displayText);
    if (pendingKeys_.contains(key)) {
        return Estimate(displayText, textWidth);
    }
    if (syncBudget_ <= 0) {
        pendingKeys_.insert(key);
        pending_[textWidth].push_back(displayText);
        if (!measureTimer_.isActive()) {
            measureTimer_.start();
        }
        return Estimate(displayText, textWidth);
    }
    --syncBudget_;
    if (syncBudget_ == 0 && !measureTimer_.isActive()) {
        // The budget comes back once the event loop has run.
        measureTimer_.start();
    }
    return MeasureNow(displayText, textWidth);
}

ChatMessageDelegate::Measure ChatMessageDelegate::Estimate(const QString& displayText,
                                                           float textWidth) const {
    // Average character widths per line feed separated line; close enough for rows off screen.
    const qreal charWidth = averageCharWidth_;
    const qreal width = qMax<qreal>(1, textWidth);
    qreal lines = 0;
    qreal widest = 0;
    for (const QStringView line : QStringView(displayText).split(QLatin1Char('\n'))) {
        const qreal lineWidth = static_cast<qreal>(line.size()) * charWidth;
        widest = qMax(widest, qMin(lineWidth, width));
        lines += qMax<qreal>(1, std::ceil(lineWidth / width));
    }
    return {widest + 2 * kDocumentMargin, lines * lineSpacing_ + 2 * kDocumentMargin};
}

void ChatMessageDelegate::MeasurePending() {
    syncBudget_ = kSyncBudget;
    if (!requestsSinceSlice_.isEmpty()) {
        // Most requests, and among equals the latest (the layout after a scroll bar came or went).
        auto busiest = requestsSinceSlice_.constBegin();
        for (auto it = requestsSinceSlice_.constBegin(); it != requestsSinceSlice_.constEnd(); ++it) {
            if (it.value() > busiest.value()) {
                busiest = it;
            }
        }
        mainWidth_ = busiest.key();
        requestsSinceSlice_.clear();
    }
    if (pending_.isEmpty()) {
        return;
    }
    // Rows of the width the view lays out with come first; rows queued for another width (asked
    // for before a scroll bar came or went) only when nothing else is left.
    auto target = pending_.find(mainWidth_);
    if (target == pending_.end()) {
        target = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->size() > target->size()) {
                target = it;
            }
        }
    }
    const float width = target.key();
    std::vector<QString>& texts = *target;
    QElapsedTimer slice;
    slice.start();
    while (!texts.empty() && slice.elapsed() < kSliceMs) {
        const QString text = std::move(texts.back());
        texts.pop_back();
        pendingKeys_.remove({width, text});
        if (!MeasuresAt(width).contains(text)) {
            MeasureNow(text, width);
        }
    }
    if (texts.empty()) {
        pending_.erase(target);
    }
    // Lay out again at once for the rows on screen, then now and then, and when all are exact.
    const bool done = pendingKeys_.isEmpty();
    if (!relayoutAsked_ || done || sinceRelayout_.elapsed() >= kRelayoutEveryMs) {
        relayoutAsked_ = !done;
        sinceRelayout_.start();
        Q_EMIT sizeHintChanged(QModelIndex());
    }
    if (!pendingKeys_.isEmpty()) {
        measureTimer_.start();
    }
}

QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    const Measure measure = MeasureFor(text, TextWidth(option.rect.width()));
    const int width = static_cast<int>(measure.idealWidth + horizontalMargin_ + pointerWidth_ + leftPadding_ +
                                       rightPadding_);
    int height = static_cast<int>(measure.height + bottomPadding_ + topPadding_ + verticalMargin_ + 1);
    if (index.row() == 0) {
        height += verticalMargin_;
    }
    return {width, height};
}

void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool sent = index.data(kDirectionRole).toString() == QLatin1String(kSent);
    const int rowWidth = option.rect.width();
    const float textWidth = TextWidth(rowWidth);

    const QFont font = QApplication::font();
    if (textWidth != paintWidth_ || font != paintFont_) {
        paintDocuments_.clear();
        paintWidth_ = textWidth;
        paintFont_ = font;
    }
    InertTextDocument* document = paintDocuments_.object(text);
    if (document == nullptr) {
        document = new InertTextDocument;
        Prepare(*document, text, textWidth, font);
        paintDocuments_.insert(text, document);
    }

    const qreal h = document->size().height();
    const qreal bubbleHeight = topPadding_ + h + bottomPadding_;

    const QTransform entryTransform = painter->worldTransform();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(option.rect.left() + horizontalMargin_,
                       index.row() == 0 ? option.rect.top() + verticalMargin_ : option.rect.top());

    const QColor color = sent ? QColor(131, 149, 167, 26) : QColor(6, 161, 198, 15);

    const qreal w = textWidth;
    const qreal pw = pointerWidth_;
    const qreal ph = pointerHeight_;
    const qreal r = cornerRadius_;
    const qreal right = pw + leftPadding_ + w + rightPadding_;
    QPainterPath outline;
    outline.moveTo(0, bubbleHeight);
    outline.lineTo(right - r, bubbleHeight);
    outline.arcTo(QRectF(right - 2 * r, bubbleHeight - 2 * r, 2 * r, 2 * r), 270, 90);
    outline.lineTo(right, r);
    outline.arcTo(QRectF(right - 2 * r, 0, 2 * r, 2 * r), 0, 90);
    outline.lineTo(pw + r, 0);
    outline.arcTo(QRectF(pw, 0, 2 * r, 2 * r), 90, 90);
    outline.lineTo(pw, bubbleHeight - ph);
    outline.closeSubpath();

    const QRectF bounds = outline.boundingRect();
    const QPointF centre = bounds.center();
    if (sent) {
        painter->translate(rowWidth - bounds.width() - horizontalMargin_ - pw, 0);
        painter->translate(centre);
        painter->rotate(180);
        painter->translate(-centre);
    }
    painter->setPen(QPen(color));
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    painter->drawPath(outline);
    if (sent) {
        painter->translate(centre);
        painter->rotate(-180);
        painter->translate(-centre);
    }

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, QColor(0x83, 0x95, 0xA7));
    painter->translate(sent ? leftPadding_ : pw + leftPadding_, 0);
    // A long message is many screens tall: only the lines that can be seen are drawn.
    if (const QPaintDevice* device = painter->device(); device != nullptr) {
        const QRectF visible = entryTransform.mapRect(QRectF(option.rect))
                                   .intersected(QRectF(0, 0, device->width(), device->height()));
        context.clip = painter->worldTransform().inverted().mapRect(visible);
    }
    document->documentLayout()->draw(painter, context);

    painter->restore();
}
