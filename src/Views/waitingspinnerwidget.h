#pragma once

#include <QWidget>

// The busy indicator laid over a window while requests run.
class WaitingSpinnerWidget : public QWidget {
    Q_OBJECT

public:
    WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true, bool disableParentWhenSpinning = true);
    ~WaitingSpinnerWidget() override;

    bool isSpinning() const;

public Q_SLOTS:
    // start() disables the parent (with the flag), stop() enables it again.
    void start();
    void stop();

private:
    bool centerOnParent_;
    bool disableParentWhenSpinning_;
    bool isSpinning_ = false;
};
