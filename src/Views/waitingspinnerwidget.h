#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>

// The busy indicator laid over a window while requests run: a ring of short bars whose
// highlighted bar goes round, leaving a fading trail.
class WaitingSpinnerWidget : public QWidget {
    Q_OBJECT

public:
    // What happens to the parent's own input while the spinner turns.
    enum class ParentInput {
        Untouched,
        // The parent is disabled: its children grey out and repaint (costly over pictures).
        Disabled,
        // Clicks and keys meant for the parent and its children are taken on their way; nothing
        // greys or repaints.
        Blocked,
    };

    WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true,
                         bool disableParentWhenSpinning = true);
    WaitingSpinnerWidget(QWidget* parent, bool centerOnParent, ParentInput parentInput);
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
    // Shows the spinner (centred on the parent with that flag) and holds back the parent's input
    // as chosen until stop(). Starting a spinning spinner keeps it spinning. The animation runs
    // only while the spinner is visible (not while its window is hidden).
    void start();
    void stop();

    // True while it holds back the parent's input (ParentInput::Blocked, spinning).
    bool isBlockingInput() const { return isSpinning_ && parentInput_ == ParentInput::Blocked; }
    // True while the timer that turns the spinner runs.
    bool isAnimating() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnStep();
    void UpdatePosition();
    QColor LineColor(int line) const;

    bool centerOnParent_;
    ParentInput parentInput_;
    bool isSpinning_ = false;
    int currentLine_ = 0;
    QColor color_ = Qt::black;
    QTimer timer_;
    // One drawn frame per position of the head, made when first needed.
    std::array<QPixmap, kNumberOfLines> frames_;
};
