#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

// The agent's notifications as the user sees them: at most one every interval (a balloon lasts
// longer than that, and a flood of them would only bury the tray). The first shows at once; of
// those that come while the interval runs only the newest is kept, shown when it ends, and how many
// it replaced is logged. UI thread only.
class NotificationThrottle : public QObject {
    Q_OBJECT

public:
    using ShowFunction = std::function<void(const QString& message)>;

    static constexpr std::chrono::milliseconds kDefaultInterval{2000};

    NotificationThrottle(ShowFunction show, std::chrono::milliseconds interval, QObject* parent);

    // A notification of the agent (its message key, as it came).
    void Offer(const QString& message);

    void SetInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds Interval() const { return interval_; }
    // Kept to be shown when the interval ends.
    bool HasPending() const { return pending_.has_value(); }

private:
    void OnIntervalEnded();

    ShowFunction show_;
    std::chrono::milliseconds interval_;
    QTimer timer_;
    std::optional<QString> pending_;
    long long replaced_ = 0;
};
