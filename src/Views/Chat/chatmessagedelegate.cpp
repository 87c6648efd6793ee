#include "Views/Chat/chatmessagedelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "Views/Chat/chatmessagetext.h"
#include "Views/Chat/focusring.h"

namespace {

// Enough for the rows of a long conversation; past it the measurements start over.
constexpr qsizetype kMaxMeasures = 100000;
constexpr qsizetype kMaxWidths = 8;
// Row widths whose row sizes are kept: the view's own, and one it had a moment ago.
constexpr std::size_t kMaxRowWidths = 2;
// Layouts kept for painting, counted in kilobytes of text (each at least one): a few hundred
// short messages (more than a screen of them), or a few dozen of the longest.
constexpr int kMaxPaintLayouts = 512;
// Rows measured on the spot in one burst: more than a screen of messages.
constexpr int kSyncBudget = 64;
// One idle slice of measuring, and how often the view lays out again meanwhile.
constexpr qint64 kSliceMs = 8;
constexpr qint64 kRelayoutEveryMs = 1000;
// Room round the text, on each side.
constexpr qreal kDocumentMargin = 4;
// Appended to a long message's text in the caches' keys for its whole form; no text ends in it
// (a non-character).
constexpr QChar kWholeMark(0xFFFF);
const QColor kToggleColour(62, 191, 216);

}  // namespace

namespace {

// Shaping costs most of a message's layout, and text in the Latin letters and their punctuation
// reads the same unshaped; it loses the font's ligatures and kerning, which the program's font
// keeps only in its OpenType tables (the trade is in docs/performance.md). Combining marks, emoji
// sequences, direction marks and every script that joins or reorders its letters still need it.
bool NeedsShaping(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x0300 && c != QChar::LineSeparator) {
            return true;
        }
    }
    return false;
}

int LayoutCost(const ChatMessageDelegate::Shown& shown) {
    return 1 +
           static_cast<int>(
               (shown.collapsed ? qMin(shown.text.size(), kCollapsedCharacters) : shown.text.size()) / 1024);
}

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
      syncBudget_(kSyncBudget),
      paintLayouts_(kMaxPaintLayouts) {
    UseFont(QApplication::font());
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

ChatMessageDelegate::Shown ChatMessageDelegate::ShownOf(const QModelIndex& index) {
    Shown shown;
    shown.text = index.data(Qt::DisplayRole).toString();
    const QVariant isLong = index.data(kLongRole);
    shown.isLong = isLong.isValid() ? isLong.toBool() : IsLongChatMessage(shown.text);
    shown.collapsed = shown.isLong && !index.data(kExpandedRole).toBool();
    shown.key = shown.isLong && !shown.collapsed ? shown.text + kWholeMark : shown.text;
    return shown;
}

void ChatMessageDelegate::UseFont(const QFont& font) const {
    if (font == font_ && lineSpacing_ > 1) {
        return;
    }
    // Every measurement and layout was made with the other font.
    font_ = font;
    measures_.clear();
    widthUse_.clear();
    ForgetRowSizes();
    pending_.clear();
    pendingKeys_.clear();
    paintLayouts_.clear();
    plainFont_ = font_;
    plainFont_.setStyleStrategy(QFont::StyleStrategy(plainFont_.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetricsF metrics(font_);
    averageCharWidth_ = qMax<qreal>(1, metrics.averageCharWidth());
    lineSpacing_ = metrics.lineSpacing();
}

int ChatMessageDelegate::ToggleHeight() const {
    return QFontMetrics(font_).height() + 2;
}

QString ChatMessageDelegate::ToggleText(bool collapsed) const {
    return collapsed ? tr("ShowMore") : tr("ShowLess");
}

ChatMessageDelegate::Measure ChatMessageDelegate::Prepare(QTextLayout& layout, const Shown& shown,
                                                          float textWidth) const {
    ++layoutCount_;
    SetChatMessageText(layout, shown.text, shown.collapsed);
    layout.setFont(NeedsShaping(layout.text()) ? font_ : plainFont_);
    // Kept shaped after the layout: the same layout is painted.
    layout.setCacheEnabled(true);
    qreal y =
        WrapChatMessage(layout, textWidth - 2 * kDocumentMargin, QPointF(kDocumentMargin, kDocumentMargin));
    if (layout.lineCount() == 0) {
        y += lineSpacing_;
    }
    return {std::ceil(y + kDocumentMargin)};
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

ChatMessageDelegate::Measure ChatMessageDelegate::MeasureNow(const Shown& shown, float textWidth) const {
    // The measured layout is the one painted, so that each message (and each expansion) is laid
    // out once.
    auto* layout = new QTextLayout;
    const Measure measure = Prepare(*layout, shown, textWidth);
    if (paintWidth_ < 0) {
        paintWidth_ = textWidth;
    }
    if (paintWidth_ == textWidth) {
        paintLayouts_.insert(shown.key, layout, LayoutCost(shown));
    } else {
        delete layout;
    }
    MeasuresAt(textWidth).insert(shown.key, measure);
    return measure;
}

ChatMessageDelegate::Measure ChatMessageDelegate::MeasureFor(const Shown& shown, float textWidth,
                                                             bool* exact) const {
    if (exact != nullptr) {
        *exact = false;
    }
    if (textWidth <= 0) {
        // Asked without a row (the view's scroll step in pixel mode): nothing is laid out for that.
        return Estimate(shown, 1);
    }
    auto& requests = requestsSinceSlice_[textWidth];
    ++requests.first;
    requests.second = ++useCounter_;
    QHash<QString, Measure>& measures = MeasuresAt(textWidth);
    if (const auto found = measures.constFind(shown.key); found != measures.constEnd()) {
        if (exact != nullptr) {
            *exact = true;
        }
        return found.value();
    }
    QPair<float, QString> key(textWidth, shown.key);
    if (pendingKeys_.contains(key)) {
        return Estimate(shown, textWidth);
    }
    if (syncBudget_ <= 0) {
        pendingKeys_.insert(key);
        pending_[textWidth].push_back(shown);
        if (!measureTimer_.isActive()) {
            measureTimer_.start();
        }
        return Estimate(shown, textWidth);
    }
    --syncBudget_;
    if (syncBudget_ == 0 && !measureTimer_.isActive()) {
        // The budget comes back once the event loop has run.
        measureTimer_.start();
    }
    if (exact != nullptr) {
        *exact = true;
    }
    return MeasureNow(shown, textWidth);
}

ChatMessageDelegate::Measure ChatMessageDelegate::Estimate(const Shown& shown, float textWidth) const {
    // Average character widths per line feed separated line; close enough for rows off screen.
    const qreal charWidth = averageCharWidth_;
    const qreal width = qMax<qreal>(1, textWidth);
    qreal lines = 0;
    const QStringView text =
        shown.collapsed ? QStringView(shown.text).left(kCollapsedCharacters) : QStringView(shown.text);
    for (const QStringView line : text.split(QLatin1Char('\n'))) {
        const qreal lineWidth = static_cast<qreal>(line.size()) * charWidth;
        lines += qMax<qreal>(1, std::ceil(lineWidth / width));
        if (shown.collapsed && lines >= kCollapsedLineBreaks + 1) {
            break;
        }
    }
    return {lines * lineSpacing_ + 2 * kDocumentMargin};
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
    std::vector<Shown>& texts = *target;
    QElapsedTimer slice;
    slice.start();
    while (!texts.empty() && slice.elapsed() < kSliceMs) {
        const Shown shown = std::move(texts.back());
        texts.pop_back();
        pendingKeys_.remove({width, shown.key});
        if (!MeasuresAt(width).contains(shown.key)) {
            MeasureNow(shown, width);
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
    UseFont(option.font);
    Watch(index.model());
    const int rowWidth = option.rect.width();
    const int row = index.row();
    RowSizes* rows = nullptr;
    if (index.model() != nullptr && !index.parent().isValid() && row >= 0 && TextWidth(rowWidth) > 0) {
        rows = &RowSizesAt(rowWidth);
        if (static_cast<std::size_t>(row) < rows->sizes.size() && rows->sizes[row].isValid()) {
            return rows->sizes[row];
        }
    }
    const Shown shown = ShownOf(index);
    bool exact = false;
    const Measure measure = MeasureFor(shown, TextWidth(rowWidth), &exact);
    int height = static_cast<int>(measure.height + bottomPadding_ + topPadding_ + verticalMargin_ + 1);
    if (shown.isLong) {
        height += ToggleHeight();
    }
    if (row == 0) {
        height += verticalMargin_;
    }
    // Every row is as wide as the view. The list view asks for a row's size again whenever it
    // gives the row's place, then with the width of its contents (the widest row) instead of its
    // own: a row narrower than the view would be measured again at that width and come out taller
    // than the place it was laid out in.
    const QSize size(rowWidth, height);
    if (rows != nullptr && exact) {
        if (static_cast<std::size_t>(row) >= rows->sizes.size()) {
            rows->sizes.resize(static_cast<std::size_t>(index.model()->rowCount()));
        }
        if (static_cast<std::size_t>(row) < rows->sizes.size()) {
            rows->sizes[row] = size;
        }
    }
    return size;
}

ChatMessageDelegate::RowSizes& ChatMessageDelegate::RowSizesAt(int rowWidth) const {
    ++useCounter_;
    for (RowSizes& rows : rowSizes_) {
        if (rows.rowWidth == rowWidth) {
            rows.lastUse = useCounter_;
            return rows;
        }
    }
    if (rowSizes_.size() >= kMaxRowWidths) {
        // The width used least recently goes.
        auto oldest =
            std::min_element(rowSizes_.begin(), rowSizes_.end(),
                             [](const RowSizes& a, const RowSizes& b) { return a.lastUse < b.lastUse; });
        rowSizes_.erase(oldest);
    }
    rowSizes_.push_back({rowWidth, useCounter_, {}});
    return rowSizes_.back();
}

void ChatMessageDelegate::ForgetRowSizes() const {
    rowSizes_.clear();
}

void ChatMessageDelegate::Watch(const QAbstractItemModel* model) const {
    if (model == watched_) {
        return;
    }
    for (const QMetaObject::Connection& connection : watchConnections_) {
        QObject::disconnect(connection);
    }
    watchConnections_.clear();
    ForgetRowSizes();
    watched_ = model;
    if (model == nullptr) {
        return;
    }
    // Rows that move or change are measured again; the rest keep their sizes.
    const auto forgetAll = [this] { ForgetRowSizes(); };
    watchConnections_ = {
        connect(model, &QAbstractItemModel::rowsInserted, this, &ChatMessageDelegate::OnRowsInserted),
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ChatMessageDelegate::OnRowsRemoved),
        connect(model, &QAbstractItemModel::dataChanged, this, &ChatMessageDelegate::OnDataChanged),
        connect(model, &QAbstractItemModel::rowsMoved, this, forgetAll),
        connect(model, &QAbstractItemModel::layoutChanged, this, forgetAll),
        connect(model, &QAbstractItemModel::modelReset, this, forgetAll),
        connect(model, &QObject::destroyed, this,
                [this] {
                    watchConnections_.clear();
                    watched_ = nullptr;
                    ForgetRowSizes();
                }),
    };
}

void ChatMessageDelegate::OnRowsInserted(const QModelIndex& parent, int first, int last) const {
    if (parent.isValid()) {
        return;
    }
    for (RowSizes& rows : rowSizes_) {
        if (static_cast<std::size_t>(first) >= rows.sizes.size()) {
            continue;  // appended: nothing known moves
        }
        rows.sizes.insert(rows.sizes.begin() + first, static_cast<std::size_t>(last - first + 1), QSize());
        if (first == 0 && static_cast<std::size_t>(last + 1) < rows.sizes.size()) {
            // The first row is taller than the others (the margin above the list).
            rows.sizes[static_cast<std::size_t>(last + 1)] = QSize();
        }
    }
}

void ChatMessageDelegate::OnRowsRemoved(const QModelIndex& parent, int first, int last) const {
    if (parent.isValid()) {
        return;
    }
    for (RowSizes& rows : rowSizes_) {
        const auto size = static_cast<int>(rows.sizes.size());
        if (first >= size) {
            continue;
        }
        rows.sizes.erase(rows.sizes.begin() + first, rows.sizes.begin() + std::min(last + 1, size));
        if (first == 0 && !rows.sizes.empty()) {
            rows.sizes.front() = QSize();
        }
    }
}

void ChatMessageDelegate::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) const {
    if (topLeft.parent().isValid()) {
        return;
    }
    for (RowSizes& rows : rowSizes_) {
        const int end = std::min(bottomRight.row() + 1, static_cast<int>(rows.sizes.size()));
        for (int row = std::max(0, topLeft.row()); row < end; ++row) {
            rows.sizes[static_cast<std::size_t>(row)] = QSize();
        }
    }
}

QRect ChatMessageDelegate::ToggleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    UseFont(option.font);
    const Shown shown = ShownOf(index);
    if (!shown.isLong) {
        return {};
    }
    const bool sent = index.data(kDirectionRole).toString() == QLatin1String(kSent);
    const int rowWidth = option.rect.width();
    const float textWidth = TextWidth(rowWidth);
    const Measure measure = MeasureFor(shown, textWidth);
    const qreal bodyWidth = leftPadding_ + textWidth + rightPadding_;
    const qreal bodyLeft = sent ? option.rect.left() + rowWidth - (pointerWidth_ + bodyWidth) - pointerWidth_
                                : option.rect.left() + horizontalMargin_ + pointerWidth_;
    const qreal top = index.row() == 0 ? option.rect.top() + verticalMargin_ : option.rect.top();
    const int width = QFontMetrics(font_).horizontalAdvance(ToggleText(shown.collapsed)) + 4;
    return QRectF(bodyLeft + leftPadding_ + kDocumentMargin - 2, top + measure.height, width, ToggleHeight())
        .toAlignedRect();
}

void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    UseFont(option.font);
    const Shown shown = ShownOf(index);
    const bool sent = index.data(kDirectionRole).toString() == QLatin1String(kSent);
    const int rowWidth = option.rect.width();
    const float textWidth = TextWidth(rowWidth);

    if (textWidth != paintWidth_) {
        paintLayouts_.clear();
        paintWidth_ = textWidth;
    }
    QTextLayout* layout = paintLayouts_.object(shown.key);
    Measure measure;
    if (layout == nullptr) {
        layout = new QTextLayout;
        measure = Prepare(*layout, shown, textWidth);
        MeasuresAt(textWidth).insert(shown.key, measure);
        paintLayouts_.insert(shown.key, layout, LayoutCost(shown));
    } else {
        measure = MeasuresAt(textWidth).value(shown.key);
        if (measure.height <= 0) {
            measure = MeasureFor(shown, textWidth);
        }
    }

    const qreal h = measure.height + (shown.isLong ? ToggleHeight() : 0);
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
    // A cosmetic pen is drawn straight onto the device's pixels; a geometric one is first turned
    // into an outline and filled, which cost a paint of the list more than the rest of a bubble.
    // Its width is given in device pixels: as thick as before at every scale.
    QPen outlinePen(color);
    outlinePen.setCosmetic(true);
    outlinePen.setWidthF(painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0);
    painter->setPen(outlinePen);
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    painter->drawPath(outline);
    if (sent) {
        painter->translate(centre);
        painter->rotate(-180);
        painter->translate(-centre);
    }

    painter->setPen(QColor(0x83, 0x95, 0xA7));
    painter->setBrush(Qt::NoBrush);
    painter->translate(sent ? leftPadding_ : pw + leftPadding_, 0);
    // A long message is many screens tall: only the lines that can be seen are drawn.
    QRectF clip;
    if (const QPaintDevice* device = painter->device(); device != nullptr) {
        const QRectF visible = entryTransform.mapRect(QRectF(option.rect))
                                   .intersected(QRectF(0, 0, device->width(), device->height()));
        clip = painter->worldTransform().inverted().mapRect(visible);
    }
    layout->draw(painter, QPointF(0, 0), {}, clip);
    painter->restore();

    if (shown.isLong) {
        const QRect toggle = ToggleRect(option, index);
        painter->save();
        QFont font = font_;
        font.setUnderline(true);
        painter->setFont(font);
        painter->setPen(kToggleColour);
        painter->drawText(toggle, Qt::AlignCenter | Qt::TextSingleLine, ToggleText(shown.collapsed));
        painter->restore();
    }
    if ((option.state & QStyle::State_HasFocus) != 0) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (view == nullptr || view->hasFocus()) {
            const qreal bodyWidth = leftPadding_ + textWidth + rightPadding_;
            const qreal bodyLeft =
                sent ? option.rect.left() + rowWidth - (pointerWidth_ + bodyWidth) - pointerWidth_
                     : option.rect.left() + horizontalMargin_ + pointerWidth_;
            const qreal top = index.row() == 0 ? option.rect.top() + verticalMargin_ : option.rect.top();
            DrawFocusRing(painter, QRectF(bodyLeft - 2, top - 2, bodyWidth + 4, bubbleHeight + 4));
        }
    }
}
