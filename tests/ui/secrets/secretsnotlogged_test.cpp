// A whole session through the program's own windows against the simulated agent, with the
// program's logger writing its files into a temporary home at debug level: the fixed password,
// the one-time password and the configuration code must appear in no log file and on neither
// standard output nor standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>

#include "Communication/agenttimeouts.h"
#include "Entities/Chat/conversation.h"
#include "Entities/Chat/lastchatmessage.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/codesettingswidget.h"
#include "Views/orvmainwindow.h"
#include "Views/settingswidget.h"
#include "agentsimulator.h"
#include "applicationconstants.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/qstringprinter.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/waitfor.h"
#include "logging.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::ConfigurationProfile;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::RequestWithTypeCode;
using tavero::orv::agentsim::Specialist;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using namespace std::chrono_literals;

// Distinct texts, so that a hit can only be the secret itself.
constexpr const char* kFixedPassword = "Qz7!fixed-Secret";
constexpr const char* kConfigurationCode = "CFG-7Q3X-SECRET-19";

// Sends one standard stream of this process into a file until restored.
class StreamCapture {
public:
    StreamCapture(int fd, QString path) : fd_(fd), path_(std::move(path)) {
        std::fflush(nullptr);
        saved_ = ::dup(fd_);
        const int file = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ >= 0 && file >= 0) {
            ::dup2(file, fd_);
        }
        if (file >= 0) {
            ::close(file);
        }
    }
    ~StreamCapture() { Restore(); }
    void Restore() {
        if (saved_ < 0) {
            return;
        }
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }
    QByteArray Text() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    int fd_;
    QString path_;
    int saved_ = -1;
};

class SecretsNotLoggedTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        savedHome_ = qgetenv("HOME");
        savedLevel_ = qgetenv("SPDLOG_LEVEL");
        qputenv("HOME", QFile::encodeName(home_.path()));
        // The most the program ever writes.
        qputenv("SPDLOG_LEVEL", "debug");
        previousLogger_ = spdlog::default_logger();
        char program[] = "tavero-orv-workstation";
        char* argv[] = {program, nullptr};
        tavero::orv::ConfigureLogger(argv, tavero::orv::kLoggerName, tavero::orv::kLogFileName,
                                     tavero::orv::kApplicationIdentifier);
        ASSERT_TRUE(agent_.Start());
    }

    void TearDown() override {
        agent_.Stop();
        spdlog::set_default_logger(previousLogger_);
        qputenv("HOME", savedHome_);
        if (savedLevel_.isNull()) {
            qunsetenv("SPDLOG_LEVEL");
        } else {
            qputenv("SPDLOG_LEVEL", savedLevel_);
        }
    }

    // Every log file the program wrote under the temporary home, joined.
    QByteArray LogFiles() const {
        QByteArray text;
        QDirIterator files(home_.path(), {QStringLiteral("*.log")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                text += file.readAll();
            }
        }
        return text;
    }

    // The lines of `text` that contain `secret`, except the simulator's own (it runs in this
    // process and shares the logger; the agent is not the program under test).
    static QStringList Leaks(const QByteArray& text, const QString& secret) {
        QStringList found;
        for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
            if (line.contains(secret) && !line.contains(QStringLiteral("agentsim: "))) {
                found << line;
            }
        }
        return found;
    }

    QTemporaryDir home_;
    ScopedAgentTimeouts timeouts_{5};
    QByteArray savedHome_;
    QByteArray savedLevel_;
    std::shared_ptr<spdlog::logger> previousLogger_;
    AgentSimulator agent_;
};

TEST_F(SecretsNotLoggedTest, PasswordOneTimePasswordAndCodeReachNoLogAndNoConsole) {
    agent_.AddConfigurationCode(
        kConfigurationCode, ConfigurationProfile{"https://configured.example.test", "GRP-CFG", std::nullopt});
    const Specialist specialist{"Secret Test Specialist", 5, "stest", true};
    agent_.PutSpecialist(specialist);

    QString oneTimePassword;
    {
        StreamCapture out(STDOUT_FILENO, home_.filePath(QStringLiteral("stdout.txt")));
        StreamCapture err(STDERR_FILENO, home_.filePath(QStringLiteral("stderr.txt")));
        ModalDialogWatcher watcher;
        // Failures inside the session are written to the captured streams: shown afterwards.
        const auto session = [&] {
            OrvMainWindow window(agent_.Port(), false, nullptr);
            auto* settings = window.findChild<SettingsWidget*>();
            auto* code = window.findChild<CodeSettingsWidget*>();
            ASSERT_NE(settings, nullptr);
            ASSERT_NE(code, nullptr);
            auto edit = [](QWidget* page, const char* name) {
                return page->findChild<QLineEdit*>(QString::fromLatin1(name));
            };
            // Clicks a button once the window's loading steps are over (the spinner disables it).
            auto click = [](QWidget* page, const char* name) {
                auto* button = page->findChild<QPushButton*>(QString::fromLatin1(name));
                const bool ready = button != nullptr && WaitFor([&] { return button->isEnabled(); });
                if (ready) {
                    button->click();
                }
                return ready;
            };

            // Fixed password and one-time password switched on, through the settings page, once
            // the hub (connected in the background) is up.
            ASSERT_TRUE(WaitFor([&] { return window.UserSession()->IsConnected(); }));
            settings->RefreshConfiguration();
            // Every read answered: a save with a field still empty would be refused by the checks.
            ASSERT_TRUE(WaitFor([&] {
                return !edit(settings, "UrlHostLineEdit")->text().isEmpty() &&
                       !edit(settings, "GroupCodeLineEdit")->text().isEmpty();
            }));
            edit(settings, "AuthorizationInputPasswordLineEdit")
                ->setText(QString::fromLatin1(kFixedPassword));
            edit(settings, "AuthorizationInputPasswordConfirmLineEdit")
                ->setText(QString::fromLatin1(kFixedPassword));
            settings->findChild<QCheckBox*>(QStringLiteral("IsOneTimePasswordEnabledCheckBox"))
                ->setChecked(true);
            ASSERT_TRUE(click(settings, "OkPushButton"));
            ASSERT_TRUE(WaitFor([&] { return agent_.Values().fixedPassword == kFixedPassword; }))
                << watcher.Seen().join(QLatin1Char('|')).toStdString();
            ASSERT_TRUE(WaitFor([&] { return agent_.Values().oneTimePasswordEnabled; }));

            // The one-time password shown (type code 1200).
            ASSERT_TRUE(click(settings, "RefreshOneTimePasswordPushButton"));
            ASSERT_TRUE(WaitFor([&] {
                const QString shown = edit(settings, "AuthorizationRandomOnePasswordLineEdit")->text();
                return !shown.isEmpty() && shown == QString::fromStdString(agent_.Values().oneTimePassword);
            }));
            oneTimePassword = edit(settings, "AuthorizationRandomOnePasswordLineEdit")->text();

            // The configuration code sent (type code 1400).
            edit(code, "ConfigurationCodeLineEdit")->setText(QString::fromLatin1(kConfigurationCode));
            ASSERT_TRUE(click(code, "SendPushButton"));
            ASSERT_TRUE(WaitFor([&] { return agent_.Values().groupCode == "GRP-CFG"; }));
            ASSERT_TRUE(WaitFor([&] {
                return watcher.Seen().contains(QStringLiteral("UpdatedConfiguration"));
            })) << watcher.Seen().join(QLatin1Char('|')).toStdString();

            // A chat message to a specialist, the specialist's reply, and one more from them.
            ChatMainWindow* chat = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<ChatMainWindow*>(widget)) {
                    chat = found;
                }
            }
            ASSERT_NE(chat, nullptr);
            ASSERT_TRUE(agent_.WaitForConnections(Hub::Chat, 1, 5s));
            const Conversation conversation(specialist.userName, specialist.name,
                                            std::to_string(specialist.tenantId), LastChatMessage{});
            chat->AddConversationToUi(conversation);
            chat->LoadConversationMessages(conversation);
            auto* message = chat->findChild<QLineEdit*>(QStringLiteral("MessageLineEdit"));
            ASSERT_NE(message, nullptr);
            message->setText(QStringLiteral("Is the configuration done?"));
            QTest::keyClick(message, Qt::Key_Return);
            ASSERT_TRUE(agent_.Records().WaitFor(RequestWithTypeCode(Hub::Chat, 200), 5s).has_value());
            agent_.SendChatMessage(specialist, "Yes, all set");
            ASSERT_TRUE(WaitFor([&] {
                spdlog::default_logger()->flush();
                const auto lines = QString::fromUtf8(LogFiles());
                return lines.contains(QStringLiteral("Re: Is the configuration done?")) &&
                       lines.contains(QStringLiteral("Yes, all set"));
            }));
        };
        session();
        spdlog::default_logger()->flush();
        out.Restore();
        err.Restore();
        if (HasFailure()) {
            std::printf("%s\n", out.Text().right(8000).constData());
            return;
        }

        const QByteArray logs = LogFiles();
        const QByteArray console = out.Text() + err.Text();
        // The capture really saw the session: the pushed one-time password and the sent code were
        // logged, in their hidden forms.
        ASSERT_TRUE(logs.contains("Generic response. TypeCode: 1200, Response: <8 bytes hidden>"))
            << logs.toStdString();
        EXPECT_TRUE(logs.contains("Set configuration code <18 bytes hidden> sent"));
        EXPECT_TRUE(console.contains("Generic response. TypeCode: 1200"));
        ASSERT_EQ(oneTimePassword.size(), 8);

        for (const QString& secret : {QString::fromLatin1(kFixedPassword), oneTimePassword,
                                      QString::fromLatin1(kConfigurationCode)}) {
            EXPECT_EQ(Leaks(logs, secret), QStringList()) << "in the log files: " << secret.toStdString();
            EXPECT_EQ(Leaks(console, secret), QStringList()) << "on the console: " << secret.toStdString();
        }
    }
}

}  // namespace
