#include "Views/mainwidget.h"

#include "ui_mainwidget.h"

MainWidget::MainWidget(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::MainWidget>()) {
    ui_->setupUi(this);
}

MainWidget::~MainWidget() = default;

void MainWidget::SetAppName(const QString& name) {
    ui_->AppNameLabel->setText(name);
}

void MainWidget::SetVersionNumber(const QString& version) {
    ui_->VersionNumberLabel->setText(version);
}

void MainWidget::OnVersionChanged(const QString& version) {
    ui_->VersionNumberLabel->setText(version);
}
