/*
 * A single-shot timer gates the messages: while it is stopped an offer shows at once, while it
 * runs the offer waits in one slot that the timeout empties.
 */
#include "Views/notificationthrottle.h"

#include <spdlog/spdlog.h>

#include <utility>

NotificationThrottle::NotificationThrottle(ShowFunction show, std::chrono::milliseconds interval,
                                           QObject* parent)
    : QObject(parent), show_(std::move(show)), interval_(interval) {
    setObjectName(QStringLiteral("NotificationThrottle"));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NotificationThrottle::OnIntervalEnded);
}

void NotificationThrottle::Offer(const QString& message) {
    if (timer_.isActive()) {
        // Offers A, B, C within one interval leave C pending and replaced_ at 2.
        if (pending_) {
            ++replaced_;
        }
        pending_ = message;
        return;
    }
    // Started before the callback, so an Offer made from inside show_ is held.
    timer_.start(interval_);
    show_(message);
}

void NotificationThrottle::SetInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
    // A running wait starts over with the whole new interval.
    if (timer_.isActive()) {
        timer_.start(interval_);
    }
}

void NotificationThrottle::OnIntervalEnded() {
    if (!pending_) {
        return;
    }
    const QString message = std::move(*pending_);
    // The move leaves the optional engaged; without this the next timeout would show again.
    pending_.reset();
    if (replaced_ > 0) {
        spdlog::info("Agent notification shown in place of {} earlier ones", replaced_);
        replaced_ = 0;
    }
    // The next one waits a whole interval again.
    timer_.start(interval_);
    show_(message);
}
