#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "Views/appmessagedialog.h"
#include "Views/waitingspinnerwidget.h"
#include "fakes/faketranslator.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/waitfor.h"

namespace {

// Whether a modal window holds back input to `window`.
bool IsHeldBack(QWidget* window) {
    return window->windowHandle() != nullptr && QGuiApplication::modalWindow() != nullptr &&
           window->windowHandle() != QGuiApplication::modalWindow() &&
           (QGuiApplication::modalWindow()->modality() == Qt::ApplicationModal ||
            QGuiApplication::modalWindow()->transientParent() == window->windowHandle());
}

struct MessageCase {
    const char* text;
    const char* shown;
};

class AppMessageDialogShow : public testing::TestWithParam<MessageCase> {};

TEST_P(AppMessageDialogShow, TranslatesInTheQObjectContext) {
    FakeTranslator translator;
    translator.Add("QObject", "ApplicationFailed",
                   QStringLiteral("An error has occurred please contact the administrator"));
    // Same key in another context must not be used.
    translator.Add("AppMessageDialog", "Plain words", QStringLiteral("wrong context"));
    ModalDialogWatcher watcher;

    AppMessageDialog::ShowMessage(QString::fromUtf8(GetParam().text), nullptr);

    ASSERT_EQ(watcher.Seen().size(), 1);
    EXPECT_EQ(watcher.Seen().front(), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AppMessageDialogShow,
    testing::Values(MessageCase{"ApplicationFailed",
                                "An error has occurred please contact the administrator"},
                    MessageCase{"Plain words", "Plain words"}, MessageCase{"Ünïcödé ✓", "Ünïcödé ✓"},
                    MessageCase{"", ""}));

TEST(AppMessageDialog, LongMessageWrapsAndDialogKeepsLabelMinimum) {
    const QString longText = QString(QStringLiteral("word ")).repeated(80);
    int dialogWidth = 0;
    int labelWidth = 0;
    bool wraps = false;
    bool modal = false;
    QString buttonText;
    // Inspect the dialog while it is up, then accept it through its own button.
    QTimer inspector;
    inspector.setInterval(5);
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<AppMessageDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        inspector.stop();
        modal = dialog->isModal();
        dialogWidth = dialog->width();
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("AppMessageLabel"));
        labelWidth = label->minimumWidth();
        wraps = label->wordWrap();
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("OkPushButton"));
        buttonText = ok->text();
        ok->click();
    });
    inspector.start();

    AppMessageDialog::ShowMessage(longText, nullptr);

    EXPECT_TRUE(modal);
    EXPECT_TRUE(wraps);
    EXPECT_EQ(labelWidth, 300);
    EXPECT_GE(dialogWidth, 300 + 10 + 10);
    EXPECT_EQ(buttonText, QStringLiteral("OK"));
}

TEST(AppMessageDialog, ClosedDialogIsDestroyedWithoutAParent) {
    QWidget parent;
    ModalDialogWatcher watcher;
    AppMessageDialog::ShowMessage(QStringLiteral("x"), &parent);
    ASSERT_EQ(watcher.Seen().size(), 1);
    EXPECT_TRUE(parent.findChildren<AppMessageDialog*>().isEmpty());
}

class WaitingSpinner : public testing::Test {
protected:
    WaitingSpinner() : parent_(), layout_(new QVBoxLayout(&parent_)), edit_(new QLineEdit(&parent_)) {
        layout_->addWidget(edit_);
        parent_.resize(300, 200);
        parent_.show();
    }

    QWidget parent_;
    QVBoxLayout* layout_;
    QLineEdit* edit_;
};

TEST_F(WaitingSpinner, DisablesParentWhileSpinning) {
    WaitingSpinnerWidget spinner(&parent_, true, true);
    EXPECT_FALSE(spinner.isSpinning());
    EXPECT_FALSE(spinner.isVisible());
    EXPECT_EQ(spinner.size(), QSize(40, 40));

    spinner.start();
    EXPECT_TRUE(spinner.isSpinning());
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_FALSE(parent_.isEnabled());
    EXPECT_FALSE(edit_->isEnabled());
    EXPECT_EQ(spinner.geometry().center(), parent_.rect().center());

    // A second start keeps it spinning; one stop ends it (counting is the caller's business).
    spinner.start();
    EXPECT_TRUE(spinner.isSpinning());
    spinner.stop();
    EXPECT_FALSE(spinner.isSpinning());
    EXPECT_FALSE(spinner.isVisible());
    EXPECT_TRUE(parent_.isEnabled());
    EXPECT_TRUE(edit_->isEnabled());
}

TEST_F(WaitingSpinner, WithoutFlagsLeavesParentAlone) {
    WaitingSpinnerWidget spinner(&parent_, false, false);
    spinner.move(3, 4);
    spinner.start();
    EXPECT_TRUE(parent_.isEnabled());
    EXPECT_EQ(spinner.pos(), QPoint(3, 4));
    spinner.stop();
}

TEST_F(WaitingSpinner, RecentresWhenParentResizes) {
    WaitingSpinnerWidget spinner(&parent_, true, true);
    spinner.start();
    parent_.resize(500, 400);
    EXPECT_TRUE(WaitFor([&] { return spinner.geometry().center() == parent_.rect().center(); }));
    spinner.stop();
}

TEST_F(WaitingSpinner, AnimatesOnlyWhileSpinning) {
    WaitingSpinnerWidget spinner(&parent_, true, true);
    spinner.start();
    EXPECT_TRUE(WaitFor([&] { return spinner.currentLine() >= 2; }));
    spinner.stop();
    EXPECT_EQ(spinner.currentLine(), 0);
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(spinner.currentLine(), 0);
}

// Highest alpha near the middle of bar `line` (bars are 18 degrees apart, clockwise from 3 o'clock).
int BarAlpha(const QImage& image, int line) {
    const double angle = line * 2.0 * M_PI / WaitingSpinnerWidget::kNumberOfLines;
    const int cx = static_cast<int>(std::lround(20 + 15 * std::cos(angle)));
    const int cy = static_cast<int>(std::lround(20 + 15 * std::sin(angle)));
    int best = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            best = std::max(best, qAlpha(image.pixel(cx + dx, cy + dy)));
        }
    }
    return best;
}

TEST_F(WaitingSpinner, HeadIsOpaqueAndTrailFadesBehindIt) {
    WaitingSpinnerWidget spinner(&parent_, true, true);
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const int head = BarAlpha(image, 0);
    const int justBehind = BarAlpha(image, 19);
    const int farBehind = BarAlpha(image, 5);
    const int ahead = BarAlpha(image, 1);
    EXPECT_GE(head, 240);
    EXPECT_GT(head, farBehind);
    EXPECT_GT(justBehind, farBehind);
    EXPECT_GT(farBehind, ahead);
    // The bar just ahead of the head is the end of the trail: nearly transparent.
    EXPECT_LE(ahead, 20);
    // Black bars.
    EXPECT_EQ(qRed(image.pixel(35, 19)), 0);
}

// A report about a window's own request: the call returns at once, the box holds back only its
// own window, stays above windows that stay on top, and goes when closed.
TEST(AppMessageDialog, OpenReturnsAtOnceModalToItsOwnWindowOnly) {
    QWidget window;
    window.show();
    QWidget other;
    other.show();
    QPointer<AppMessageDialog> dialog = AppMessageDialog::Open(QStringLiteral("Plain words"), &window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("AppMessageLabel"))->text(),
              QStringLiteral("Plain words"));
    // Another window is not blocked by it.
    EXPECT_FALSE(IsHeldBack(&other));
    EXPECT_TRUE(IsHeldBack(&window));
    dialog->findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
    EXPECT_TRUE(WaitFor([&] { return dialog.isNull(); }));
}

// The main window's way: the page stays enabled (nothing greys or repaints); the clicks and keys
// meant for it are taken on their way until the spinner stops.
TEST_F(WaitingSpinner, BlockedParentStaysEnabledAndTakesNoInput) {
    QPushButton* button = new QPushButton(QStringLiteral("press"), &parent_);
    layout_->addWidget(button);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    parent_.activateWindow();
    edit_->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit_->hasFocus(); }));
    WaitingSpinnerWidget spinner(&parent_, true, WaitingSpinnerWidget::ParentInput::Blocked);
    spinner.start();
    EXPECT_TRUE(parent_.isEnabled());
    EXPECT_TRUE(edit_->isEnabled());
    EXPECT_EQ(spinner.size(), QSize(40, 40));

    // Through the window, as a person's click comes: it lands on whatever is on top there.
    const auto clickButton = [&] {
        QTest::mouseClick(parent_.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&parent_, button->rect().center()));
    };
    clickButton();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(edit_->text().isEmpty());

    spinner.stop();
    clickButton();
    EXPECT_EQ(pressed, 1);
}

// A spinner nobody can see costs no wake-ups: its timer runs only while it is visible.
TEST_F(WaitingSpinner, TimerRunsOnlyWhileVisible) {
    WaitingSpinnerWidget spinner(&parent_, true, WaitingSpinnerWidget::ParentInput::Blocked);
    spinner.start();
    EXPECT_TRUE(spinner.isAnimating());
    parent_.hide();
    EXPECT_TRUE(spinner.isSpinning());
    EXPECT_FALSE(spinner.isAnimating());
    parent_.show();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.stop();
    EXPECT_FALSE(spinner.isAnimating());

    parent_.hide();
    spinner.start();  // started while its window is hidden: it waits to be seen
    EXPECT_FALSE(spinner.isAnimating());
    parent_.show();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.stop();
}

}  // namespace
