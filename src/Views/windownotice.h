#pragma once

#include <QLabel>
#include <QString>

class QTimer;

// An agent notification shown inside a window, for a desktop without a system tray (no balloon
// can be shown there). It lies over the bottom of its parent, hides itself after the given time or
// on a click, and takes no focus: the window stays usable while it shows.
class WindowNotice : public QLabel {
    Q_OBJECT

public:
    explicit WindowNotice(QWidget* parent);

    // Shows `text` in the notice of `area`, which is made on the first call; a newer text replaces
    // the one shown and restarts the time.
    static WindowNotice* ShowIn(QWidget* area, const QString& text, int milliseconds);

    void Show(const QString& text, int milliseconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Place();

    QTimer* hideTimer_ = nullptr;
};
