#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// Whether the desktop offers a system tray, followed while the program runs: at many logins the
// tray host starts after the program, and a panel can be restarted or removed at any time.
//
// On X11 the toolkit reports a tray host that appears or goes away (the owner of the tray
// selection changes); that report is followed where the platform offers it. While there is no
// tray the answer is also asked for every `pollInterval`, which costs one question to the display
// server and covers platforms without the report. Nothing is polled while a tray exists.
class TrayAvailabilityWatch : public QObject {
    Q_OBJECT

public:
    // `available`: what the owner last knew (it decided its window policy on it); a difference
    // found by the first Check() is reported.
    TrayAvailabilityWatch(std::function<bool()> isAvailable, bool available,
                          std::chrono::milliseconds pollInterval, QObject* parent = nullptr);

    bool IsAvailable() const { return available_; }
    bool IsPolling() const { return poll_.isActive(); }

public Q_SLOTS:
    // Asks again now; emits AvailabilityChanged when the answer changed.
    void Check();

public:
    // The tray question of the running platform (QSystemTrayIcon::isSystemTrayAvailable).
    static bool SystemTrayAvailable();

Q_SIGNALS:
    void AvailabilityChanged(bool available);

private:
    void FollowPlatformReports();

    std::function<bool()> isAvailable_;
    bool available_ = false;
    QTimer poll_;
};
