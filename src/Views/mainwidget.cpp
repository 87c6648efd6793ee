#include "Views/mainwidget.h"

#include <QPixmap>
#include <QShowEvent>
#include <cstring>

#include "Views/sharppixmap.h"

namespace {

constexpr const char* kBackgroundPath = ":/Resources/Images/about_background.scale-100.png";

// The form's pictures are made by this function (each from its @2x twin on a high-density screen). The
// background is the program's one large picture (1.8 MB decoded; decoding it was a quarter of the
// instructions of the program's start), and the page may stay closed for the whole run in the tray: it is
// decoded when the page is first shown instead.
QPixmap AboutPagePixmap(const char* path) {
    if (std::strcmp(path, kBackgroundPath) == 0) {
        return {};
    }
    return SharpPixmap(path);
}

}  // namespace

#include "ui_mainwidget.h"

MainWidget::MainWidget(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::MainWidget>()) {
    ui_->setupUi(this);
}

void MainWidget::showEvent(QShowEvent* event) {
    if (!backgroundLoaded_) {
        backgroundLoaded_ = true;
        ui_->BackgroundLabel->setPixmap(SharpPixmap(kBackgroundPath));
    }
    QWidget::showEvent(event);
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
