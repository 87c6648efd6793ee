/*
 * Shows the product name and version as label texts and puts off loading the background picture
 * until the first show event.
 */
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QShowEvent;

namespace Ui {
class MainWidget;
}

// The About page: product name and the installed agent's version.
class MainWidget : public QWidget {
    Q_OBJECT

public:
    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    void SetAppName(const QString& name);
    void SetVersionNumber(const QString& version);

public Q_SLOTS:
    void OnVersionChanged(const QString& version);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::MainWidget> ui_;
    // Turns true at the first show and stays so.
    bool backgroundLoaded_ = false;
};
