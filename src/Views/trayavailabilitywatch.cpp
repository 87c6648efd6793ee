#include "Views/trayavailabilitywatch.h"

#include <spdlog/spdlog.h>

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <utility>

TrayAvailabilityWatch::TrayAvailabilityWatch(std::function<bool()> isAvailable, bool available,
                                             std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent), isAvailable_(std::move(isAvailable)), available_(available) {
    poll_.setInterval(pollInterval);
    connect(&poll_, &QTimer::timeout, this, &TrayAvailabilityWatch::Check);
    if (!available_) {
        poll_.start();
    }
    FollowPlatformReports();
}

bool TrayAvailabilityWatch::SystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayAvailabilityWatch::Check() {
    const bool now = isAvailable_();
    if (now == available_) {
        return;
    }
    available_ = now;
    if (available_) {
        poll_.stop();
    } else {
        poll_.start();
    }
    Q_EMIT AvailabilityChanged(available_);
}

void TrayAvailabilityWatch::FollowPlatformReports() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return;
    }
    // The platform's native interface is a QObject whose class is only declared in the toolkit's
    // private headers; the X11 one announces tray host changes with this signal, which the
    // toolkit's own tray icon follows too (it embeds itself again in a new host).
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (native == nullptr) {
        return;
    }
    const int index = native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)");
    if (index < 0) {
        return;
    }
    const int check = metaObject()->indexOfMethod("Check()");
    // Queued: the toolkit has updated its own view of the tray when the question is asked.
    if (connect(native, native->metaObject()->method(index), this, metaObject()->method(check),
                Qt::QueuedConnection)) {
        spdlog::debug("Following the platform's reports of tray hosts");
    }
}
