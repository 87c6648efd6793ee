/*
 * Finds or creates one notice label per parent, sets its text before measuring and placing it,
 * then raises it and starts the one-shot timer that hides it.
 */
#include "Views/windownotice.h"

#include <QTimer>

namespace {

constexpr int kMargin = 16;
constexpr int kMaximumWidth = 480;

}  // namespace

WindowNotice::WindowNotice(QWidget* parent) : QLabel(parent), hideTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("WindowNoticeLabel"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);  // the agent's text is shown, never interpreted
    setFocusPolicy(Qt::NoFocus);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

WindowNotice* WindowNotice::ShowIn(QWidget* area, const QString& text, int milliseconds) {
    // Only direct children count, so a notice inside a nested widget is not reused for this area.
    auto* notice = area->findChild<WindowNotice*>(QString(), Qt::FindDirectChildrenOnly);
    if (notice == nullptr) {
        notice = new WindowNotice(area);
    }
    notice->Show(text, milliseconds);
    return notice;
}

void WindowNotice::Show(const QString& text, int milliseconds) {
    setText(text);
    Place();
    show();
    raise();
    hideTimer_->start(milliseconds);
}

void WindowNotice::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    hideTimer_->stop();
    hide();
}

void WindowNotice::Place() {
    const QWidget* area = parentWidget();
    // An area 400 wide gives 368; one 600 wide gives the 480 cap and a left edge of 60.
    const int width = qMin(kMaximumWidth, area->width() - 2 * kMargin);
    // Applies the style sheet's font first, since the height below is measured with it.
    ensurePolished();
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((area->width() - width) / 2, area->height() - height - kMargin, width, height);
}
