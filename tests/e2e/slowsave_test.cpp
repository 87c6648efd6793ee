// A Settings save to an agent that takes its time, and a support-session question that arrives
// meanwhile, under a real window manager (openbox): the question takes its answer with one mouse
// click while the save waits, the agent receives that answer exactly once, and the message box the
// save ends with opens where the user can see it, never under the always-on-top question.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/waitfor.h"
#include "screenpixels.h"
#include "x11desktop.h"

namespace {

constexpr int kQuestionWidth = 400;
// Inside the main window, from its forms: the menu button, then the Settings page under the menu
// bar (about 21 pixels) and the header strip (28).
const QPoint kMenuButton(18, 10);
constexpr int kPageTop = 21 + 28;
const QPoint kPassword(20 + 10 + 190, kPageTop + 200 + 155 + 11);  // AuthorizationInputPasswordLineEdit
const QPoint kConfirm(20 + 410 + 190,
                      kPageTop + 200 + 155 + 11);  // AuthorizationInputPasswordConfirmLineEdit
const QPoint kSettingsOk(20 + 801 - 8 - 54, kPageTop + 510 + 15);  // OkPushButton

class SlowSaveTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"openbox", "xdotool", "xprop", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << "openbox, xdotool, xprop and ImageMagick are needed (scripts/setup-deps "
                                "installs them)";
            }
        }
        windowManager_ = std::make_unique<ChildProcess>(
            QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")}, environment_);
        ASSERT_TRUE(WaitFor([&] { return desktop_->SelectionOwned(QStringLiteral("WM_S0")); }, kBoundMs))
            << windowManager_->Output().toStdString();
        artefacts_ = ArtefactFolder();
    }

    std::string Output() const {
        return program_ ? program_->Output().right(4000).toStdString() : std::string();
    }

    // A window of the program that satisfies `accept`. The window manager's frames hold the
    // program's windows, so they are looked for at any depth.
    std::optional<XWindow> WaitForProgramWindow(const std::function<bool(const XWindow&)>& accept) {
        std::optional<XWindow> found;
        WaitFor(
            [&] {
                for (const XWindow& window : desktop_->VisibleWindows(kWindowClass, false)) {
                    if (accept(window)) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            kBoundMs);
        return found;
    }

    std::vector<XWindow> Questions() const {
        std::vector<XWindow> found;
        for (const XWindow& window : desktop_->VisibleWindows(kWindowClass, false)) {
            if (window.geometry.width() == kQuestionWidth) {
                found.push_back(window);
            }
        }
        return found;
    }

    // Every loading step the program started has ended: nothing is on its way to the agent.
    bool LoadingDone() const {
        const QString& output = program_->Output();
        return output.count(QStringLiteral("Loading completed")) >=
               output.count(QStringLiteral("Start loading"));
    }

    // The Settings page of the main window, with the fixed password typed twice (the agent has
    // none yet, and nothing is saved without one), every value read. Returns the window's origin.
    std::optional<QPoint> OpenSettingsWithAPassword() {
        const auto icon = StartProgram();
        if (!icon) {
            ADD_FAILURE() << "no tray icon\n" << Output();
            return std::nullopt;
        }
        desktop_->Click(icon->geometry.center(), 1);
        main_ = WaitForProgramWindow(
            [](const XWindow& window) { return window.geometry.size() == kMainWindowSize; });
        if (!main_) {
            ADD_FAILURE() << "no main window\n" << Output();
            return std::nullopt;
        }
        const QPoint origin = main_->geometry.topLeft();
        desktop_->Click(origin + kMenuButton, 1);
        if (!WaitForProgramWindow([&](const XWindow& window) {
                return window.id != main_->id && window.geometry.width() < 300 &&
                       window.geometry.height() > 40;
            })) {
            ADD_FAILURE() << "no menu\n" << Output();
            return std::nullopt;
        }
        desktop_->Keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        if (!program_->WaitOutput(QStringLiteral("TypeCode: 1206, Response: false"), kBoundMs) ||
            !WaitFor([&] { return LoadingDone(); }, kBoundMs)) {
            ADD_FAILURE() << "the Settings page did not read its values\n" << Output();
            return std::nullopt;
        }
        for (const QPoint& field : {kPassword, kConfirm}) {
            desktop_->Click(origin + field, 1);
            desktop_->Type(QStringLiteral("Slow-Passw0rd!"));
        }
        return origin;
    }

    // OK on the page, with an agent that takes `delay` for each answer on the user hub and fails
    // the first write; returns once that write is on its way.
    bool StartFailingSave(const QPoint& origin, const QString& delay) {
        if (!Simulator(QStringLiteral("delay user ") + delay).startsWith(QLatin1String("ok")) ||
            !Simulator(QStringLiteral("fail user 1")).startsWith(QLatin1String("ok"))) {
            return false;
        }
        const int steps = static_cast<int>(program_->Output().count(QStringLiteral("Start loading")));
        desktop_->Click(origin + kSettingsOk, 1);
        return program_->WaitOutputCount(QStringLiteral("Start loading"), steps + 1, kBoundMs);
    }

    // A specialist asks for a session; the question window once it shows.
    std::optional<XWindow> AskForASession() {
        if (!Simulator(QStringLiteral("confirm 42 \"Ana Lima\"")).startsWith(QLatin1String("ok"))) {
            return std::nullopt;
        }
        std::optional<XWindow> question;
        WaitFor(
            [&] {
                const auto questions = Questions();
                if (questions.size() == 1) {
                    question = questions.front();
                }
                return question.has_value();
            },
            kBoundMs);
        return question;
    }

    // Where OK is on the question: its buttons are alone in its lowest third, OK with the accent
    // border. Null when the screen does not show it (something covers it).
    QRect QuestionOk(const XWindow& question, const QString& screenshot) {
        const QRect& q = question.geometry;
        const QRect row(q.x(), q.y() + q.height() * 2 / 3, q.width(), q.height() - q.height() * 2 / 3);
        QRect ok;
        WaitForScreen(screenshot, [&](const QImage& image) {
            ok = ScreenPixels(image, row).Bounds(kAccent, 8);
            return !ok.isNull() && ok.width() >= 60 && ok.width() <= 160;
        });
        return ok;
    }

    // The save's message box: a window of the program that is neither the main window nor a
    // question.
    std::optional<XWindow> WaitForSaveMessage() {
        return WaitForProgramWindow([&](const XWindow& window) {
            return window.id != main_->id && window.geometry.width() != kQuestionWidth &&
                   window.geometry.width() >= 200;
        });
    }

    // The box is on top of every question window it shares the screen with.
    void ExpectSeen(const XWindow& box) {
        const QStringList order = desktop_->StackingOrder();
        for (const XWindow& question : Questions()) {
            if (box.geometry.intersects(question.geometry)) {
                EXPECT_LT(order.indexOf(question.id), order.indexOf(box.id))
                    << "the save's message box opened under the question; stacking "
                    << order.join(QLatin1Char(' ')).toStdString() << ", box " << box.id.toStdString()
                    << ", question " << question.id.toStdString();
            }
        }
    }

    QString Answers() { return Simulator(QStringLiteral("answers")); }

    // Whether the window is on the screen now.
    bool IsOnScreen(const QString& id) const {
        const auto windows = desktop_->VisibleWindows(kWindowClass, false);
        return std::any_of(windows.begin(), windows.end(),
                           [&](const XWindow& window) { return window.id == id; });
    }

    void TearDown() override {
        // The program's whole story beside the screenshots.
        if (program_ && !artefacts_.isEmpty()) {
            QFile file(artefacts_ + QStringLiteral("/program.log"));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(program_->Output().toUtf8());
            }
            QFile agent(artefacts_ + QStringLiteral("/simulator.log"));
            if (agent.open(QIODevice::WriteOnly)) {
                agent.write(simulator_->Output().toUtf8());
            }
        }
        DesktopTest::TearDown();
    }

    std::unique_ptr<ChildProcess> windowManager_;
    std::optional<XWindow> main_;
};

const QString kAnsweredOnce = QStringLiteral(R"(ok [{"Identifier":"42","IsConfirmed":true}])");

// The question comes while the save waits: one click answers it at once, and the save's message
// box that follows is seen.
TEST_F(SlowSaveTest, QuestionAnsweredWithOneClickWhileTheSaveWaits) {
    const auto origin = OpenSettingsWithAPassword();
    ASSERT_TRUE(origin);
    ASSERT_TRUE(StartFailingSave(*origin, QStringLiteral("5000"))) << Output();
    const auto question = AskForASession();
    ASSERT_TRUE(question) << Output();
    const QRect ok = QuestionOk(*question, QStringLiteral("01-question-during-the-save"));
    ASSERT_FALSE(ok.isNull());
    ASSERT_FALSE(program_->Output().contains(QStringLiteral("Error setting "))) << "the save ended too soon";

    desktop_->Click(ok.center(), 1);
    EXPECT_TRUE(WaitFor([&] { return Questions().empty(); }, kBoundMs)) << Output();
    EXPECT_TRUE(WaitFor([&] { return Answers() == kAnsweredOnce; }, kBoundMs)) << Answers().toStdString();
    EXPECT_TRUE(program_->WaitOutput(QStringLiteral("Confirm user response result: "), kBoundMs)) << Output();

    const auto box = WaitForSaveMessage();
    ASSERT_TRUE(box) << Output();
    desktop_->Screenshot(artefacts_ + QStringLiteral("/02-save-message.png"));
    ExpectSeen(*box);
    ASSERT_TRUE(Simulator(QStringLiteral("delay user 0")).startsWith(QLatin1String("ok")));
    EXPECT_EQ(Answers(), kAnsweredOnce);
}

// The save ends while the question is still open: its message box opens above the question, and
// once it is closed, one click answers the question.
TEST_F(SlowSaveTest, SaveMessageOpensAboveAnOpenQuestion) {
    const auto origin = OpenSettingsWithAPassword();
    ASSERT_TRUE(origin);
    ASSERT_TRUE(StartFailingSave(*origin, QStringLiteral("2000"))) << Output();
    const auto question = AskForASession();
    ASSERT_TRUE(question) << Output();

    const auto box = WaitForSaveMessage();
    ASSERT_TRUE(box) << Output();
    desktop_->Screenshot(artefacts_ + QStringLiteral("/01-save-message-over-the-question.png"));
    ExpectSeen(*box);
    EXPECT_EQ(Questions().size(), 1u);

    desktop_->Keys({QStringLiteral("Return")});
    ASSERT_TRUE(WaitFor([&] { return !IsOnScreen(box->id); }, kBoundMs)) << Output();
    const QRect ok = QuestionOk(*question, QStringLiteral("02-question-after-the-message"));
    ASSERT_FALSE(ok.isNull());
    desktop_->Click(ok.center(), 1);
    EXPECT_TRUE(WaitFor([&] { return Questions().empty(); }, kBoundMs)) << Output();
    EXPECT_TRUE(WaitFor([&] { return Answers() == kAnsweredOnce; }, kBoundMs)) << Answers().toStdString();
    EXPECT_TRUE(program_->WaitOutput(QStringLiteral("Confirm user response result: "), kBoundMs)) << Output();
    EXPECT_EQ(Answers(), kAnsweredOnce);
}

}  // namespace
