#include "Views/waitingspinnerwidget.h"

// Scaffolding until the spinner lands.
WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent, bool disableParentWhenSpinning)
    : QWidget(parent), centerOnParent_(centerOnParent), disableParentWhenSpinning_(disableParentWhenSpinning) {
    hide();
}

WaitingSpinnerWidget::~WaitingSpinnerWidget() = default;

bool WaitingSpinnerWidget::isSpinning() const { return isSpinning_; }

void WaitingSpinnerWidget::start() {
    isSpinning_ = true;
    show();
    if (parentWidget() != nullptr && disableParentWhenSpinning_) {
        parentWidget()->setEnabled(false);
    }
}

void WaitingSpinnerWidget::stop() {
    isSpinning_ = false;
    hide();
    if (parentWidget() != nullptr && disableParentWhenSpinning_) {
        parentWidget()->setEnabled(true);
    }
}
