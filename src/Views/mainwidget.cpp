#include "Views/mainwidget.h"

#include <QPixmap>
#include <QPixmapCache>
#include <QShowEvent>

#include "ui_mainwidget.h"

namespace {

constexpr const char* kBackgroundPath = ":/Resources/Images/about_background.scale-100.png";

}  // namespace

MainWidget::MainWidget(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::MainWidget>()) {
    ui_->setupUi(this);
    // The background is the program's one large picture (1.8 MB decoded), and the page may stay
    // closed for the whole run in the tray: it is let go here, the toolkit's cache of loaded
    // files included, and decoded again when the page is first shown.
    ui_->BackgroundLabel->setPixmap(QPixmap());
    QPixmapCache::clear();
}

void MainWidget::showEvent(QShowEvent* event) {
    if (!backgroundLoaded_) {
        backgroundLoaded_ = true;
        ui_->BackgroundLabel->setPixmap(QPixmap(QString::fromLatin1(kBackgroundPath)));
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
