// The whole program on a desktop with a system tray, against a real SignalR hub server (ASP.NET
// Core) in the agent's place: the version and the state it pushes, a session confirmation answered
// with the mouse, a chat message answered by a specialist, and the server restarted on the same
// port under the running program. Screenshots of every step are kept under the build tree.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/waitfor.h"
#include "hubserverprocess.h"
#include "screenpixels.h"
#include "x11desktop.h"

namespace {

using json = nlohmann::json;

const QSize kChatWindowSize(720, 595);

const QColor kNoSupportGroup(0xFF, 0xA3, 0x66);
constexpr int kTextTolerance = 40;
constexpr int kLineTolerance = 8;

// Places in the windows, from their forms (see tests/e2e/tray_test.cpp and scripts/tour).
const QRect kBadgeRegion(660, 0, 155, 80);
const QRect kVersionNumberRegion(418, 300, 222, 50);
const QPoint kMenuButton(18, 10);
const QPoint kChatSearch(285 + 170, 45);
const QPoint kChatMessage(285 + 20 + 172, 525 + 35);

// DesktopTest also starts the simulator; it stays idle, the program is pointed at the real server.
class AspNetProgramTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << "xdotool and ImageMagick are needed (scripts/setup-deps installs them)";
            }
        }
        std::string error;
        ASSERT_TRUE(server_.Start(0, &error)) << error;
        environment_.insert(QStringLiteral("LYN_LOCAL_COMMUNICATION_PORT"),
                            QString::number(server_.HubPort()));
        artefacts_ = ArtefactFolder();
    }

    // The main window, opened from the tray icon.
    std::optional<XWindow> OpenMainWindow(const XWindow& icon) {
        desktop_->Click(icon.geometry.center(), 1);
        return WaitForWindow(true,
                             [](const XWindow& window) { return window.geometry.size() == kMainWindowSize; });
    }

    // The first argument of a hub method the server received that satisfies `accept`.
    std::optional<json> WaitForReceived(const std::string& hub, const std::string& target,
                                        const std::function<bool(const json&)>& accept) {
        std::optional<json> found;
        WaitFor(
            [&] {
                for (const json& record : server_.Received()) {
                    if (record.value("hub", "") == hub && record.value("target", "") == target &&
                        accept(record["argument"])) {
                        found = record["argument"];
                        return true;
                    }
                }
                return false;
            },
            kBoundMs);
        return found;
    }

    HubServerProcess server_;
};

std::string Output(const std::unique_ptr<ChildProcess>& program) {
    return program ? program->Output().right(4000).toStdString() : std::string();
}

TEST_F(AspNetProgramTest, ShowsTheVersionAndTheStateAndAnswersASessionConfirmationWithTheMouse) {
    ASSERT_TRUE(server_.Post("/values", {{"version", "7.8.9001-aspnet"}}));
    const auto icon = StartProgram();
    ASSERT_TRUE(icon) << Output(program_);
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("TypeCode: 1700, Response: 7.8.9001-aspnet"), kBoundMs));

    const auto main = OpenMainWindow(*icon);
    ASSERT_TRUE(main) << Output(program_);
    const QPoint origin = main->geometry.topLeft();
    EXPECT_TRUE(WaitForScreen(QStringLiteral("01-about-version"), [&](const QImage& image) {
        const QRect number =
            ScreenPixels(image, kVersionNumberRegion.translated(origin)).Bounds(kAccent, kTextTolerance);
        return !number.isNull() && number.width() > 60;
    }));

    ASSERT_TRUE(server_.Push("user", 1100, "4"));
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("TypeCode: 1100, Response: 4"), kBoundMs));
    EXPECT_TRUE(WaitForScreen(QStringLiteral("02-badge-no-support-group"), [&](const QImage& image) {
        return ScreenPixels(image, kBadgeRegion.translated(origin)).Count(kNoSupportGroup, kLineTolerance) >
               200;
    }));

    const json request{{"Identifier", "42"},
                       {"UserMail", "ana@example.test"},
                       {"UserName", "Ana Lima"},
                       {"UserPhone", "555"}};
    ASSERT_TRUE(
        server_.Push("user", 1900, QByteArray::fromStdString(request.dump()).toBase64().toStdString()));
    const auto dialog =
        WaitForWindow(true, [](const XWindow& window) { return window.geometry.width() == 400; });
    ASSERT_TRUE(dialog) << Output(program_);
    const QRect& g = dialog->geometry;
    const QRect buttonRow(g.left(), g.top() + g.height() * 2 / 3, g.width(), g.height() - g.height() * 2 / 3);
    QRect ok;
    ASSERT_TRUE(WaitForScreen(QStringLiteral("03-confirm-user"), [&](const QImage& image) {
        ok = ScreenPixels(image, buttonRow).Bounds(kAccent, kLineTolerance);
        return ok.width() >= 60 && ok.width() <= 160 && ok.height() >= 20;
    }));
    desktop_->Click(ok.center(), 1);
    ASSERT_TRUE(WaitUntilGone(*dialog)) << Output(program_);

    const auto answer = WaitForReceived("authorization", "SendResponse", [](const json&) { return true; });
    ASSERT_TRUE(answer) << server_.Received().dump();
    EXPECT_EQ(*answer, (json{{"Identifier", "42"}, {"IsConfirmed", true}}));
}

TEST_F(AspNetProgramTest, SendsAChatMessageGetsTheReplyAndComesBackAfterTheServerRestarts) {
    const auto icon = StartProgram();
    ASSERT_TRUE(icon) << Output(program_);
    const auto main = OpenMainWindow(*icon);
    ASSERT_TRUE(main) << Output(program_);

    // The chat window from the main window's menu (its fourth entry).
    desktop_->Click(main->geometry.topLeft() + kMenuButton, 1);
    const auto menu = WaitForWindow(
        true, [&](const XWindow& window) { return window.id != main->id && window.geometry.width() < 300; });
    ASSERT_TRUE(menu) << Output(program_);
    desktop_->Keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                    QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Chat window state"), kBoundMs));
    const auto chat =
        WaitForWindow(true, [](const XWindow& window) { return window.geometry.size() == kChatWindowSize; });
    ASSERT_TRUE(chat) << Output(program_);
    const QPoint c = chat->geometry.topLeft();

    // A specialist found through the search (300, answered by 400) and chosen with the mouse.
    desktop_->Click(c + kChatSearch, 1);
    desktop_->Type(QStringLiteral("ana"));
    desktop_->Keys({QStringLiteral("Return")});
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Message in chat search slot"), kBoundMs))
        << Output(program_);
    const auto list = WaitForWindow(true, [&](const XWindow& window) {
        return window.id != main->id && window.id != chat->id && window.geometry.height() >= 20;
    });
    ASSERT_TRUE(list) << Output(program_);
    desktop_->Click(QPoint(list->geometry.left() + list->geometry.width() / 2, list->geometry.top() + 12), 1);
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Selected conversation: alima"), kBoundMs))
        << Output(program_);
    ASSERT_TRUE(WaitUntilGone(*list));

    // The message goes out as 200 and the specialist's reply comes back as 100.
    const std::string text = "The screen stays black after the update";
    desktop_->Click(c + kChatMessage, 1);
    desktop_->Type(QString::fromStdString(text));
    desktop_->Keys({QStringLiteral("Return")});
    const auto sent = WaitForReceived(
        "chat", "ProcessRequest", [](const json& argument) { return argument.value("TypeCode", 0) == 200; });
    ASSERT_TRUE(sent) << server_.Received().dump();
    const json message = json::parse(sent->value("Request", ""), nullptr, false);
    EXPECT_EQ(message.value("Message", ""), text);
    EXPECT_EQ(message.value("UserId", ""), "alima");
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("TypeCode: 100,"), kBoundMs)) << Output(program_);
    EXPECT_TRUE(program_->Output().contains(QString::fromStdString("Re: " + text))) << Output(program_);
    desktop_->Screenshot(artefacts_ + QStringLiteral("/04-chat-reply.png"));

    // The agent goes away (as after an update) and comes back on the same port: the program shows
    // it lost the agent, opens its hubs again by itself and follows the agent's state as before.
    ASSERT_TRUE(server_.Post("/stop"));
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Connection to the user hub lost"), kBoundMs))
        << Output(program_);
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Connection to the chat hub lost"), kBoundMs))
        << Output(program_);
    ASSERT_TRUE(server_.Post("/start"));
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Reconnected to the user hub"), 40000))
        << Output(program_);
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Reconnected to the chat hub"), 40000))
        << Output(program_);
    ASSERT_TRUE(WaitFor([&] { return server_.Connections().value("user", 0) >= 1; }, kBoundMs));
    ASSERT_TRUE(server_.Push("user", 1100, "4"));
    ASSERT_TRUE(program_->WaitOutputCount(QStringLiteral("TypeCode: 1100, Response: 4"), 1, kBoundMs));
    const QPoint origin = main->geometry.topLeft();
    EXPECT_TRUE(WaitForScreen(QStringLiteral("05-badge-after-restart"), [&](const QImage& image) {
        return ScreenPixels(image, kBadgeRegion.translated(origin)).Count(kNoSupportGroup, kLineTolerance) >
               200;
    }));
    EXPECT_EQ(program_->Process().state(), QProcess::Running);
}

}  // namespace
