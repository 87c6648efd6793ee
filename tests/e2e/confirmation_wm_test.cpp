// The confirmation windows under a real window manager (openbox), which ignores the frame hints
// that hide the close and minimise buttons: closing a question through the window manager gives
// the negative answer, a minimised question comes back at once, and the session and update
// questions never cover each other. The agent must receive the answers in the order given.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/waitfor.h"
#include "x11desktop.h"

namespace {

class ConfirmationUnderWindowManagerTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"openbox", "xdotool", "xprop", "wmctrl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP()
                    << "openbox, xdotool, xprop and wmctrl are needed (scripts/setup-deps installs them)";
            }
        }
        windowManager_ = std::make_unique<ChildProcess>(
            QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")}, environment_);
        // A window manager holds the selection WM_S<screen> while it runs.
        ASSERT_TRUE(WaitFor([&] { return desktop_->SelectionOwned(QStringLiteral("WM_S0")); }, kBoundMs))
            << windowManager_->Output().toStdString();

        QProcessEnvironment environment = environment_;
        environment.insert(QStringLiteral("SPDLOG_LEVEL"), QStringLiteral("debug"));
        program_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_PROGRAM), QStringList{}, environment);
        // Agent messages pushed before the main window listens would be lost.
        ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Main window built"), kBoundMs))
            << program_->Output().toStdString();
        // The user hub connects in the background: a question pushed before it is up reaches nobody.
        ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Reconnected to the user hub"), kBoundMs))
            << program_->Output().toStdString();
    }

    // The program's question windows on the screen (400 wide; the window manager's frame around
    // each is a window of its own, without the program's class).
    std::vector<XWindow> Questions() const {
        std::vector<XWindow> found;
        for (const XWindow& window : desktop_->VisibleWindows(kWindowClass, false)) {
            if (window.geometry.width() == 400) {
                found.push_back(window);
            }
        }
        return found;
    }

    // Waits for exactly one question window other than `other`.
    std::optional<XWindow> WaitForQuestion(const QString& other = QString()) {
        std::optional<XWindow> found;
        WaitFor(
            [&] {
                const auto questions = Questions();
                if (questions.size() == 1 && questions.front().id != other) {
                    found = questions.front();
                    return true;
                }
                return false;
            },
            kBoundMs);
        return found;
    }

    bool WaitUntilQuestionGone(const XWindow& window) {
        return WaitFor(
            [&] {
                const auto questions = Questions();
                return std::none_of(questions.begin(), questions.end(),
                                    [&](const XWindow& q) { return q.id == window.id; });
            },
            kBoundMs);
    }

    // The window manager's close, as its frame's close button asks for it (a key binding would
    // act on whichever window has the focus at that moment).
    void CloseThroughWindowManager(const XWindow& window) { desktop_->Close(window.id); }

    std::string Output() const { return program_->Output().right(4000).toStdString(); }

    std::unique_ptr<ChildProcess> windowManager_;
};

TEST_F(ConfirmationUnderWindowManagerTest, ClosedQuestionsAreAnsweredNegativelyOneAfterTheOther) {
    // A session request, and an update question right behind it.
    ASSERT_TRUE(Simulator(QStringLiteral("confirm 42 \"Ana Lima\"")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(Simulator(QStringLiteral("update")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Update confirmation waits for the session confirmation"),
                                     kBoundMs))
        << Output();
    const auto session = WaitForQuestion();
    ASSERT_TRUE(session) << Output();
    EXPECT_EQ(Questions().size(), 1u) << "the update question opened over the session question";

    // Minimised by the window manager, it comes straight back.
    desktop_->Minimize(session->id);
    EXPECT_TRUE(program_->WaitOutput(
        QStringLiteral("Confirmation window ConfirmUserWindow minimised or enlarged; restored"), kBoundMs));
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto questions = Questions();
            return desktop_->WmState(session->id) == QLatin1String("Normal") && questions.size() == 1 &&
                   questions.front().id == session->id;
        },
        kBoundMs))
        << "state " << desktop_->WmState(session->id).toStdString();

    CloseThroughWindowManager(*session);
    ASSERT_TRUE(WaitUntilQuestionGone(*session)) << Output();

    // Now the update question; the window manager's close postpones the update.
    const auto update = WaitForQuestion(session->id);
    ASSERT_TRUE(update) << Output();
    desktop_->Minimize(update->id);
    EXPECT_TRUE(program_->WaitOutput(
        QStringLiteral("Confirmation window ConfirmUpdateWindow minimised or enlarged; restored"), kBoundMs));
    EXPECT_TRUE(WaitFor(
        [&] { return desktop_->WmState(update->id) == QLatin1String("Normal") && Questions().size() == 1; },
        kBoundMs));
    CloseThroughWindowManager(*update);
    ASSERT_TRUE(WaitUntilQuestionGone(*update)) << Output();

    EXPECT_TRUE(WaitFor(
        [&] {
            return Simulator(QStringLiteral("answers")) ==
                   QStringLiteral(R"(ok [{"Identifier":"42","IsConfirmed":false},{"AcceptedUpdate":false}])");
        },
        kBoundMs))
        << Simulator(QStringLiteral("answers")).toStdString() << "\n"
        << Output();
}

}  // namespace
