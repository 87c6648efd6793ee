#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "Entities/stateinfo.h"

namespace Ui {
class HeaderWidget;
}

// The strip above the main window's pages; paints the workstation state as a coloured badge.
class HeaderWidget : public QWidget {
    Q_OBJECT

public:
    explicit HeaderWidget(QWidget* parent = nullptr);
    ~HeaderWidget() override;

    // `key` is translated in the "HeaderWidget" context.
    void SetState(const std::string& key, const QString& foregroundColor, const QString& backgroundColor);
    void SetDefaultState(tavero::orv::entities::StateInfo stateInfo);

public Q_SLOTS:
    void OnStateChanged(tavero::orv::entities::StateInfo stateInfo);

private:
    void NameStateBadge();

    std::unique_ptr<Ui::HeaderWidget> ui_;
};
