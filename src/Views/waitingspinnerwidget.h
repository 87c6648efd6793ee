#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The busy indicator laid over a window while requests run: a ring of short bars whose
// highlighted bar goes round, leaving a fading trail.
class WaitingSpinnerWidget : public QWidget {
    Q_OBJECT

public:
    WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true,
                         bool disableParentWhenSpinning = true);
    ~WaitingSpinnerWidget() override;

    bool isSpinning() const;

    // The highlighted bar, 0 .. kNumberOfLines - 1; advances once per animation step.
    int currentLine() const { return currentLine_; }

    static constexpr int kNumberOfLines = 20;
    static constexpr int kLineLength = 10;
    static constexpr int kLineWidth = 2;
    static constexpr int kInnerRadius = 10;
    static constexpr double kRevolutionsPerSecond = 1.57079;
    // The trail fades over this share of the ring, down to the minimum opacity (both percent).
    static constexpr double kTrailFadePercentage = 80.0;
    static constexpr double kMinimumTrailOpacity = 3.14159;

public Q_SLOTS:
    // Shows the spinner (centred on the parent with that flag) and disables the parent (with that
    // flag) until stop(). Starting a spinning spinner keeps it spinning.
    void start();
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnStep();
    void UpdatePosition();
    QColor LineColor(int line) const;

    bool centerOnParent_;
    bool disableParentWhenSpinning_;
    bool isSpinning_ = false;
    int currentLine_ = 0;
    QColor color_ = Qt::black;
    QTimer timer_;
};
