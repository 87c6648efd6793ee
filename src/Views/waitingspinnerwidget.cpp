#include "Views/waitingspinnerwidget.h"

#include <QEvent>
#include <QPainter>
#include <QRectF>
#include <cmath>

namespace {
constexpr int kDiameter = (WaitingSpinnerWidget::kInnerRadius + WaitingSpinnerWidget::kLineLength) * 2;
}

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent,
                                           bool disableParentWhenSpinning)
    : QWidget(parent),
      centerOnParent_(centerOnParent),
      disableParentWhenSpinning_(disableParentWhenSpinning) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kDiameter, kDiameter);
    // One step per bar: a full revolution takes kNumberOfLines steps.
    timer_.setInterval(static_cast<int>(1000.0 / (kNumberOfLines * kRevolutionsPerSecond)));
    connect(&timer_, &QTimer::timeout, this, &WaitingSpinnerWidget::OnStep);
    if (parent != nullptr) {
        // Stays centred when the parent is resized while spinning.
        parent->installEventFilter(this);
    }
    hide();
}

WaitingSpinnerWidget::~WaitingSpinnerWidget() = default;

bool WaitingSpinnerWidget::isSpinning() const {
    return isSpinning_;
}

void WaitingSpinnerWidget::start() {
    UpdatePosition();
    isSpinning_ = true;
    show();
    if (disableParentWhenSpinning_ && parentWidget() != nullptr) {
        parentWidget()->setEnabled(false);
    }
    if (!timer_.isActive()) {
        currentLine_ = 0;
        timer_.start();
    }
}

void WaitingSpinnerWidget::stop() {
    isSpinning_ = false;
    hide();
    if (disableParentWhenSpinning_ && parentWidget() != nullptr) {
        parentWidget()->setEnabled(true);
    }
    timer_.stop();
    currentLine_ = 0;
}

void WaitingSpinnerWidget::OnStep() {
    currentLine_ = (currentLine_ + 1) % kNumberOfLines;
    update();
}

void WaitingSpinnerWidget::UpdatePosition() {
    if (centerOnParent_ && parentWidget() != nullptr) {
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
    }
}

QColor WaitingSpinnerWidget::LineColor(int line) const {
    // How many steps ago the highlight passed this bar.
    const int behind = (currentLine_ - line + kNumberOfLines) % kNumberOfLines;
    QColor color = color_;
    if (behind == 0) {
        return color;
    }
    const double minimumAlpha = kMinimumTrailOpacity / 100.0;
    const int fadeSteps = static_cast<int>(std::ceil((kNumberOfLines - 1) * kTrailFadePercentage / 100.0));
    if (behind > fadeSteps) {
        color.setAlphaF(static_cast<float>(minimumAlpha));
        return color;
    }
    const double share = static_cast<double>(behind) / (fadeSteps + 1);
    color.setAlphaF(static_cast<float>(1.0 - share * (1.0 - minimumAlpha)));
    return color;
}

bool WaitingSpinnerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        UpdatePosition();
    }
    return QWidget::eventFilter(watched, event);
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QRectF bar(kInnerRadius, -kLineWidth / 2.0, kLineLength, kLineWidth);
    for (int line = 0; line < kNumberOfLines; ++line) {
        painter.save();
        painter.translate(kDiameter / 2.0, kDiameter / 2.0);
        painter.rotate(360.0 * line / kNumberOfLines);
        painter.setBrush(LineColor(line));
        // Fully rounded ends.
        painter.drawRoundedRect(bar, kLineWidth / 2.0, kLineWidth / 2.0);
        painter.restore();
    }
}
