/*
 * Turns a workstation state into the badge's text and colours. OnStateChanged and SetDefaultState
 * both unpack a StateInfo into SetState, so a pushed state and a default one are painted the same
 * way. SetState gives the foreground colour to both border and text, then NameStateBadge renews
 * what a screen reader announces.
 */
#include "Views/headerwidget.h"

#include <QCoreApplication>

#include "ui_headerwidget.h"

using tavero::orv::entities::StateInfo;

HeaderWidget::HeaderWidget(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::HeaderWidget>()) {
    ui_->setupUi(this);
    NameStateBadge();
}

HeaderWidget::~HeaderWidget() = default;

void HeaderWidget::SetState(const std::string& key, const QString& foregroundColor,
                            const QString& backgroundColor) {
    ui_->StateLabel->setText(QCoreApplication::translate("HeaderWidget", key.c_str()));
    ui_->StateLabel->setStyleSheet(QStringLiteral("background-color: ") + backgroundColor +
                                   QStringLiteral("; border: 2px solid ") + foregroundColor +
                                   QStringLiteral("; border-radius: 10px; color: ") + foregroundColor +
                                   QStringLiteral(";"));
    // Has to follow setText: the accessible name is built from the label's current text, so an
    // earlier call would announce the previous state.
    NameStateBadge();
}

// The badge speaks only through its colour and a short word; a screen reader announces what the
// word is about as well.
void HeaderWidget::NameStateBadge() {
    ui_->StateLabel->setAccessibleName(
        QCoreApplication::translate("HeaderWidget", "StateAccessibleName").arg(ui_->StateLabel->text()));
}

void HeaderWidget::SetDefaultState(StateInfo stateInfo) {
    SetState(stateInfo.Text(), QString::fromStdString(stateInfo.ForegroundColor()),
             QString::fromStdString(stateInfo.BackgroundColor()));
}

void HeaderWidget::OnStateChanged(StateInfo stateInfo) {
    SetDefaultState(stateInfo);
}
