#include "Views/waitingspinnerwidget.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <cmath>

namespace {
constexpr int kDiameter = (WaitingSpinnerWidget::kInnerRadius + WaitingSpinnerWidget::kLineLength) * 2;
}

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent,
                                           bool disableParentWhenSpinning)
    : WaitingSpinnerWidget(parent, centerOnParent,
                           disableParentWhenSpinning ? ParentInput::Disabled : ParentInput::Untouched) {}

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent, ParentInput parentInput)
    : QWidget(parent), centerOnParent_(centerOnParent), parentInput_(parentInput) {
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

WaitingSpinnerWidget::~WaitingSpinnerWidget() {
    if (isSpinning_ && parentInput_ == ParentInput::Blocked) {
        qApp->removeEventFilter(this);
    }
}

bool WaitingSpinnerWidget::isSpinning() const {
    return isSpinning_;
}

void WaitingSpinnerWidget::start() {
    UpdatePosition();
    const bool wasSpinning = isSpinning_;
    isSpinning_ = true;
    if (parentInput_ == ParentInput::Blocked && !wasSpinning && parentWidget() != nullptr) {
        // Input is taken on its way instead of by a widget laid over the page: showing and hiding
        // such a widget would repaint the whole page each time.
        qApp->installEventFilter(this);
    }
    show();
    raise();
    if (parentInput_ == ParentInput::Disabled && parentWidget() != nullptr) {
        parentWidget()->setEnabled(false);
    }
    if (!wasSpinning) {
        currentLine_ = 0;
    }
    if (!timer_.isActive() && isVisible()) {
        timer_.start();
    }
}

void WaitingSpinnerWidget::stop() {
    const bool wasSpinning = isSpinning_;
    isSpinning_ = false;
    hide();
    if (parentInput_ == ParentInput::Disabled && parentWidget() != nullptr) {
        parentWidget()->setEnabled(true);
    }
    if (parentInput_ == ParentInput::Blocked && wasSpinning) {
        qApp->removeEventFilter(this);
    }
    timer_.stop();
    currentLine_ = 0;
}

void WaitingSpinnerWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (isSpinning_ && !timer_.isActive()) {
        timer_.start();
    }
}

void WaitingSpinnerWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nobody sees it turn (its window went to the tray): no wake-ups for it.
    timer_.stop();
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
    if (isSpinning_ && parentInput_ == ParentInput::Blocked) {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu: {
                // Meant for the page under the spinner: taken here. Other windows get theirs.
                auto* widget = qobject_cast<QWidget*>(watched);
                if (widget != nullptr && widget != this && parentWidget()->isAncestorOf(widget)) {
                    event->accept();
                    return true;
                }
                break;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*) {
    // The ring looks the same at every step but for where its head is: each of the few frames is
    // drawn once, antialiased, and then only copied (the spinner turns for as long as the agent
    // takes, and every step repaints).
    const qreal ratio = devicePixelRatioF();
    QPixmap& frame = frames_[static_cast<std::size_t>(currentLine_)];
    if (frame.isNull() || frame.devicePixelRatio() != ratio) {
        frame = QPixmap(QSize(kDiameter, kDiameter) * ratio);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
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
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame);
}
