/*
 * Runs the macOS permission check against a fake platform, scripted message boxes, a temporary
 * settings folder and captured log lines, then checks which dialogs appeared, what was stored and
 * what was started. A test prepares the fake's answers and the script first, calls
 * CheckPermissions(), and reads the recorded results last. The application version, the quit
 * permission and the force-exit property are process-wide, so the base fixture resets them around
 * every test. The quit-blocker tests go further: they configure the real application object, find
 * the event filter installed on it and feed it key and Quit events, partly inside a running main
 * loop.
 */
#include "Views/macospermissionsservice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <string>

#include "Services/rfbdaemonservice.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"

using tavero::orv::testing::LogCapture;
#include "applicationconstants.h"
#include "fakes/messageboxscript.h"
#include "fakes/waitfor.h"

using tavero::orv::services::MacOsPermissionsService;
using tavero::orv::services::RfbDaemonService;

namespace {

const QString kAppName = QStringLiteral("Tavero Orvian Workstation");
const QString kContinue = QStringLiteral("Continue without restart");
const QString kRestart = QStringLiteral("Restart now");

// Builds the expected start of the status line, with the values in the order in which they are
// logged. It ends with a space, so a match also requires the last value to end there.
std::string StatusLine(bool accessibility, bool screenRecording, bool probe, bool lynvnc, bool needed,
                       bool shown) {
    auto text = [](bool value) { return value ? std::string("true") : std::string("false"); };
    return "macOS permissions request status: accessibility=" + text(accessibility) +
           ", screenRecording=" + text(screenRecording) + ", notificationProbeSent=" + text(probe) +
           ", lynvncExists=" + text(lynvnc) + ", manualPromptNeeded=" + text(needed) +
           ", manualPromptAlreadyShown=" + text(shown) + " ";
}

// Runs the application's main loop until something calls exit(); gives up with 99.
int RunMainLoop() {
    // The timer lives on the stack, so it is gone when the function returns and cannot end a later
    // loop. After 10000 ms it turns a hang into status 99, which differs from the 0 and 42 the
    // tests expect.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    failsafe.start(10000);
    return QApplication::exec();
}

// Base of the other fixtures in these tests. Its members are rebuilt for each test, so the
// settings, the fake's records and the log do not carry over; the static and application-wide
// values do, and SetUp() and TearDown() handle those.
class PermissionsServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsFolder_.isValid());
        ASSERT_TRUE(folder_.isValid());
        // The redirection reaches only QSettings objects created after it, so it has to come
        // before anything is read or stored.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("TaveroTest"));
        QCoreApplication::setApplicationName(QStringLiteral("PermissionsTest"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0"));
        // Only the path is set here. No file exists at it until a test calls InstallLynVnc(), so
        // by default lynvnc counts as missing.
        lynvnc_ = folder_.filePath(QStringLiteral("lynvnc"));
        RfbDaemonService::SetDaemonExecutablePath(lynvnc_);
        MacOsPermissionsService::SetQuitAllowed(false);
    }

    void TearDown() override {
        RfbDaemonService::SetDaemonExecutablePath(QString());
        MacOsPermissionsService::SetQuitAllowed(false);
        // An invalid QVariant removes a dynamic property altogether. ClosingWithoutRestartTest
        // relies on this, as it expects the property to be absent and not merely false.
        qApp->setProperty(tavero::orv::kForceExitProperty, QVariant());
        QCoreApplication::setApplicationVersion(QString());
    }

    // An empty file without execute permission is enough for the check to report
    // lynvncExists=true. A failed ASSERT here leaves only this helper, not the calling test,
    // although the test is still marked as failed.
    void InstallLynVnc() {
        QFile file(lynvnc_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The key is written out instead of taken from the service's constants, so renaming it there,
    // which would forget the versions already stored, makes these tests fail. With nothing stored
    // the result is an empty string.
    static QString StoredVersion() {
        QSettings settings;
        return settings.value(QStringLiteral("macosPermissions/manualPromptShownVersion")).toString();
    }
    // Puts the settings into the state an earlier start would have left; call it before
    // CheckPermissions().
    static void StoreVersion(const QString& version) {
        QSettings settings;
        settings.setValue(QStringLiteral("macosPermissions/manualPromptShownVersion"), version);
    }

    QTemporaryDir settingsFolder_;
    QTemporaryDir folder_;
    QString lynvnc_;
    FakePlatformIntegration platform_;
    LogCapture log_;
};

// One row of the check's decision table: the fields up to lynvnc feed the fake platform and the
// folder, the last three hold the expected outcome.
struct CheckCase {
    const char* name;
    bool accessibility;
    bool graphicsLoads;
    // For preflight and request, std::nullopt means that the function is not available, whereas
    // false means that it ran and answered no. The check treats the two differently: a preflight
    // that says no and a missing one both lead to the request, but a missing request function is
    // never counted as called.
    std::optional<bool> preflight;
    std::optional<bool> request;
    bool probe;
    bool lynvnc;
    bool screenRecording;  // expected
    int requestCalls;      // expected
    bool dialog;           // expected
};

class PermissionCheckTest : public PermissionsServiceTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(PermissionCheckTest, LogsTheStatusAndShowsTheGuidanceOnlyWhenNeeded) {
    const CheckCase& c = GetParam();
    platform_.accessibilityTrusted = c.accessibility;
    platform_.graphicsLibraryLoads = c.graphicsLoads;
    platform_.preflightResult = c.preflight;
    platform_.requestResult = c.request;
    platform_.notificationDelivered = c.probe;
    if (c.lynvnc) {
        InstallLynVnc();
    }
    // The answer is also prepared for rows that expect no dialog. There it must stay unused, which
    // the count of seen boxes below confirms.
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    // Guidance is needed when any of the three grants is missing, or when lynvnc is present even
    // though everything is granted. For AllGrantedWithLynVnc this gives !(true && true && true) ||
    // true, so true. The comparison with c.dialog only keeps the table consistent with this rule;
    // the service itself is tested by the expectations that follow.
    const bool needed = !(c.accessibility && c.screenRecording && c.probe) || c.lynvnc;
    EXPECT_EQ(needed, c.dialog);
    EXPECT_TRUE(log_.Contains(std::string("info ") + StatusLine(c.accessibility, c.screenRecording, c.probe,
                                                                c.lynvnc, needed, false)));
    // Exactly one accessibility query is allowed, and it must be the kind that lets the system
    // prompt the user.
    EXPECT_EQ(platform_.accessibilityPrompts, std::vector<bool>{true});
    EXPECT_EQ(platform_.requestCalls, c.requestCalls);
    // Loads and unloads must balance on every path, including the rows where one or both functions
    // are missing.
    EXPECT_EQ(platform_.librariesUnloaded, platform_.librariesLoaded);
    ASSERT_EQ(platform_.notifications.size(), 1u);
    EXPECT_EQ(platform_.notifications[0].first, kAppName);
    EXPECT_EQ(platform_.notifications[0].second,
              QStringLiteral("Enable notifications so the workstation can alert you."));
    EXPECT_EQ(script.SeenBoxes().size(), c.dialog ? 1u : 0u);
    // The version is stored only when the dialog was really shown. If it were stored after a check
    // that needed none, a permission lost later in the same version would bring up no guidance.
    EXPECT_EQ(StoredVersion(), c.dialog ? QStringLiteral("2.5.0") : QString());
}

// The screen recording rows follow one chain. With preflight true no request is made, so
// requestCalls is 0. With preflight false or missing, a single request decides:
// PreflightNoButRequestGranted ends with true and no dialog, PreflightNoAndRequestRefused with
// false and a dialog. In GraphicsFrameworkMissing the library does not load, so the prepared true
// answers are never reached and the result is false with 0 requests.
INSTANTIATE_TEST_SUITE_P(
    Checks, PermissionCheckTest,
    testing::Values(
        CheckCase{"AllGrantedWithoutLynVnc", true, true, true, true, true, false, true, 0, false},
        CheckCase{"AllGrantedWithLynVnc", true, true, true, true, true, true, true, 0, true},
        CheckCase{"AccessibilityRefused", false, true, true, true, true, false, true, 0, true},
        CheckCase{"ProbeNotSent", true, true, true, true, false, false, true, 0, true},
        CheckCase{"PreflightNoButRequestGranted", true, true, false, true, true, false, true, 1, false},
        CheckCase{"PreflightNoAndRequestRefused", true, true, false, false, true, false, false, 1, true},
        CheckCase{"OnlyRequestAvailable", true, true, std::nullopt, true, true, false, true, 1, false},
        CheckCase{"NeitherFunctionAvailable", true, true, std::nullopt, std::nullopt, true, false, false, 0,
                  true},
        CheckCase{"GraphicsFrameworkMissing", true, false, true, true, true, false, false, 0, true}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(PermissionsServiceTest, GuidanceDialogNamesBothProgramsAndOffersSixButtons) {
    // The refusal is what makes the dialog necessary here, as lynvnc is deliberately left out.
    // That way the test also covers the hint about the missing executable, while the main text
    // still names its expected path.
    platform_.accessibilityTrusted = false;
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    ASSERT_EQ(script.SeenBoxes().size(), 1u);
    const MessageBoxScript::Seen& box = script.SeenBoxes()[0];
    EXPECT_EQ(box.title, QStringLiteral("macOS permissions setup"));
    EXPECT_EQ(box.text,
              QStringLiteral("macOS does not allow apps to auto-grant all permissions.\n\n"
                             "Please enable these permissions for:\n1) Tavero Orvian Workstation\n2) ") +
                  lynvnc_ +
                  QStringLiteral("\n\nPermissions to enable:\n- Accessibility\n- Screen Recording\n"
                                 "- Full Disk Access\n- Notifications"));
    EXPECT_EQ(box.informativeText,
              QStringLiteral("The lynvnc executable was not found in the expected path."));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_FALSE(box.hasParent);
    EXPECT_EQ(box.buttons,
              (QStringList{"Open Accessibility", "Open Screen Recording", "Open Full Disk Access",
                           "Open Notifications", "Restart now", "Continue without restart"}));
    // The roles are listed in the order of the buttons above. "Continue without restart" is the
    // single RejectRole button, which is what lets QMessageBox choose it for the Escape key when
    // no escape button is set explicitly.
    EXPECT_EQ(box.roles, (std::vector<QMessageBox::ButtonRole>{
                             QMessageBox::ActionRole, QMessageBox::ActionRole, QMessageBox::ActionRole,
                             QMessageBox::ActionRole, QMessageBox::AcceptRole, QMessageBox::RejectRole}));
}

// The fake grants every permission unless told otherwise, so the installed file alone causes the
// dialog.
TEST_F(PermissionsServiceTest, WithLynVncInstalledTheDialogAsksToAddBothExecutables) {
    InstallLynVnc();
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    ASSERT_EQ(script.SeenBoxes().size(), 1u);
    EXPECT_EQ(script.SeenBoxes()[0].informativeText,
              QStringLiteral("Open each section and add both executables if needed."));
}

// Two reasons for guidance are present at once, and the stored 2.5.0 still wins because it equals
// the current version. The status line must nevertheless report manualPromptNeeded=true next to
// manualPromptAlreadyShown=true, so the log shows that a permission is missing.
TEST_F(PermissionsServiceTest, DialogAlreadyShownForThisVersionStaysAway) {
    platform_.accessibilityTrusted = false;
    InstallLynVnc();
    StoreVersion(QStringLiteral("2.5.0"));
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_TRUE(script.SeenBoxes().empty());
    EXPECT_TRUE(log_.Contains(std::string("info ") + StatusLine(false, true, true, true, true, true)));
}

// The stored 2.4.0 differs from the running 2.5.0, so the first call shows the dialog and
// overwrites the value. The second call then finds 2.5.0 and stays silent, which leaves one box in
// total.
TEST_F(PermissionsServiceTest, NewVersionShowsTheDialogOnceMore) {
    InstallLynVnc();
    StoreVersion(QStringLiteral("2.4.0"));
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);
    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_EQ(script.SeenBoxes().size(), 1u);
    EXPECT_EQ(StoredVersion(), QStringLiteral("2.5.0"));
}

struct VersionCase {
    const char* name;
    const char* applicationVersion;
    // The text expected in the settings after the raw application version has been normalized.
    const char* compared;
};

class VersionTextTest : public PermissionsServiceTest, public testing::WithParamInterface<VersionCase> {};

// Trimming comes before the test for emptiness: two blanks become nothing and then "unknown",
// while " 3.1.0\n" becomes "3.1.0". Storing the raw text but comparing the trimmed one would show
// the dialog at every start, which the second check would reveal.
TEST_P(VersionTextTest, VersionIsTrimmedAndUnknownWhenEmpty) {
    QCoreApplication::setApplicationVersion(QString::fromUtf8(GetParam().applicationVersion));
    InstallLynVnc();
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);
    ASSERT_EQ(script.SeenBoxes().size(), 1u);
    EXPECT_EQ(StoredVersion(), QString::fromUtf8(GetParam().compared));

    // The stored text is what the next start compares with.
    MacOsPermissionsService::CheckPermissions(kAppName);
    EXPECT_EQ(script.SeenBoxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTextTest,
                         testing::Values(VersionCase{"Empty", "", "unknown"},
                                         VersionCase{"Blank", "  ", "unknown"},
                                         VersionCase{"Padded", " 3.1.0\n", "3.1.0"}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return std::string(info.param.name);
                         });

// One shortcut button with the address it must open and the start of the warning logged when
// opening fails.
struct PaneCase {
    const char* name;
    const char* button;
    const char* url;
    const char* failureLog;
};

class SettingsPaneTest : public PermissionsServiceTest, public testing::WithParamInterface<PaneCase> {};

TEST_P(SettingsPaneTest, ShortcutOpensItsPaneAndBringsTheDialogBack) {
    InstallLynVnc();
    // The first answer presses the shortcut, the second closes the dialog that comes back. Two
    // boxes are therefore expected for one check, and a dialog that failed to return would leave
    // the count at 1.
    MessageBoxScript script({QString::fromUtf8(GetParam().button), kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_EQ(platform_.openedUrls, std::vector<QUrl>{QUrl(QString::fromUtf8(GetParam().url))});
    EXPECT_EQ(script.SeenBoxes().size(), 2u);
    EXPECT_FALSE(log_.Contains("warning Unable to open"));
    EXPECT_TRUE(platform_.startedProcesses.empty());
}

// A failed shortcut must not end the dialog or lose the record that it was shown: the user can
// still continue, and 2.5.0 is stored as usual.
TEST_P(SettingsPaneTest, PaneThatCannotBeOpenedIsLoggedAndTheDialogStaysUsable) {
    InstallLynVnc();
    platform_.openUrlSucceeds = false;
    MessageBoxScript script({QString::fromUtf8(GetParam().button), kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_TRUE(log_.Contains(std::string("warning ") + GetParam().failureLog));
    EXPECT_EQ(script.SeenBoxes().size(), 2u);
    EXPECT_EQ(StoredVersion(), QStringLiteral("2.5.0"));
}

// The three privacy panes share one address and differ in the part after the question mark, which
// also appears in their warning. Notifications has an address and a warning of its own.
INSTANTIATE_TEST_SUITE_P(
    Panes, SettingsPaneTest,
    testing::Values(PaneCase{"Accessibility", "Open Accessibility",
                             "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                             "Unable to open macOS settings pane 'Privacy_Accessibility'"},
                    PaneCase{"ScreenRecording", "Open Screen Recording",
                             "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
                             "Unable to open macOS settings pane 'Privacy_ScreenCapture'"},
                    PaneCase{"FullDiskAccess", "Open Full Disk Access",
                             "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
                             "Unable to open macOS settings pane 'Privacy_AllFiles'"},
                    PaneCase{"Notifications", "Open Notifications",
                             "x-apple.systempreferences:com.apple.preference.notifications",
                             "Unable to open macOS notifications settings pane"}),
    [](const testing::TestParamInfo<PaneCase>& info) { return std::string(info.param.name); });

// Three shortcuts and the final answer make 4 boxes but only 3 opened addresses, so the dialog
// returns after every shortcut and not just after the first.
TEST_F(PermissionsServiceTest, SeveralShortcutsInARowKeepTheDialogComingBack) {
    InstallLynVnc();
    MessageBoxScript script({QStringLiteral("Open Accessibility"), QStringLiteral("Open Screen Recording"),
                             QStringLiteral("Open Notifications"), kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_EQ(platform_.openedUrls.size(), 3u);
    EXPECT_EQ(script.SeenBoxes().size(), 4u);
}

struct CloseCase {
    const char* name;
    const char* answer;
};

class ClosingWithoutRestartTest : public PermissionsServiceTest,
                                  public testing::WithParamInterface<CloseCase> {};

// However the dialog is closed without a restart, it counts as shown for this version. Quitting
// must stay blocked, because the permission to quit belongs to the restart path alone.
TEST_P(ClosingWithoutRestartTest, StoresTheVersionAndNothingElseHappens) {
    InstallLynVnc();
    MessageBoxScript script({QString::fromUtf8(GetParam().answer)});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_EQ(script.SeenBoxes().size(), 1u);
    EXPECT_EQ(StoredVersion(), QStringLiteral("2.5.0"));
    EXPECT_TRUE(platform_.startedProcesses.empty());
    EXPECT_TRUE(platform_.openedUrls.empty());
    EXPECT_FALSE(MacOsPermissionsService::IsQuitAllowed());
    EXPECT_FALSE(qApp->property(tavero::orv::kForceExitProperty).isValid());
}

INSTANTIATE_TEST_SUITE_P(Answers, ClosingWithoutRestartTest,
                         testing::Values(CloseCase{"Continue", "Continue without restart"},
                                         CloseCase{"EscapeKey", MessageBoxScript::kEscape},
                                         CloseCase{"ClosedOtherwise", ""}),
                         [](const testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PermissionsServiceTest, RestartRelaunchesTheProgramAndEndsTheMainLoopWithStatusZero) {
    InstallLynVnc();
    MessageBoxScript script({kRestart});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_EQ(StoredVersion(), QStringLiteral("2.5.0"));
    ASSERT_EQ(platform_.startedProcesses.size(), 1u);
    EXPECT_EQ(platform_.startedProcesses[0].first, QCoreApplication::applicationFilePath());
    // arguments() begins with the program's own path, which is already passed as the program to
    // start. Without mid(1) the new process would receive it a second time as an ordinary
    // argument.
    EXPECT_EQ(platform_.startedProcesses[0].second, QCoreApplication::arguments().mid(1));
    EXPECT_TRUE(MacOsPermissionsService::IsQuitAllowed());
    EXPECT_TRUE(qApp->property(tavero::orv::kForceExitProperty).toBool());
    // No main loop runs during the check, and QCoreApplication::exit() has no effect without one.
    // The exit therefore has to be queued for the loop started here; a direct call would be lost
    // and end in the failsafe's 99.
    EXPECT_EQ(RunMainLoop(), 0);
}

TEST_F(PermissionsServiceTest, FailedRelaunchIsLoggedAndTheProgramStillExits) {
    InstallLynVnc();
    // Even when no new process starts, the user's choice to leave is honoured: quitting is allowed
    // and the loop ends with 0, just as after a successful relaunch.
    platform_.startDetachedSucceeds = false;
    MessageBoxScript script({kRestart});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_TRUE(log_.Contains(std::string("warning ") + "Failed to relaunch application '" +
                              QCoreApplication::applicationFilePath().toStdString() +
                              "' during macOS restart"));
    EXPECT_TRUE(MacOsPermissionsService::IsQuitAllowed());
    EXPECT_EQ(RunMainLoop(), 0);
}

TEST_F(PermissionsServiceTest, ApplicationComesForwardBeforeTheGuidanceShowsAndOnlyThen) {
    InstallLynVnc();
    // Starts as true so that the final expectation also fails if the activation callback never
    // runs. The callback sets it to false only when no modal dialog is up at that moment.
    bool dialogVisibleAtActivation = true;
    platform_.onActivate = [&] { dialogVisibleAtActivation = QApplication::activeModalWidget() != nullptr; };
    // After a shortcut System Settings is in front, where the user has work to do.
    MessageBoxScript script(
        {QStringLiteral("Open Accessibility"), QStringLiteral("Open Notifications"), kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_EQ(script.SeenBoxes().size(), 3u);
    // Three boxes but one activation: the dialogs that return after a shortcut must not pull the
    // application in front again.
    EXPECT_EQ(platform_.activations, 1);
    EXPECT_FALSE(dialogVisibleAtActivation);
}

// Neither reason for guidance exists here, as the fake grants everything and no lynvnc file was
// created. Bringing the application forward would then interrupt the user for nothing.
TEST_F(PermissionsServiceTest, NoGuidanceNoActivation) {
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_TRUE(script.SeenBoxes().empty());
    EXPECT_EQ(platform_.activations, 0);
}

TEST_F(PermissionsServiceTest, HostPlatformAsksNothingOfTheUser) {
    // The real host implementation instead of the fake: everything counts as granted.
    tavero::orv::platform::SetCurrentPlatform(nullptr);
    MessageBoxScript script({kContinue});

    MacOsPermissionsService::CheckPermissions(kAppName);

    EXPECT_TRUE(script.SeenBoxes().empty());
    // The daemon path still points to the fixture's file, which was not created, so lynvncExists
    // is false and nothing is left that would need guidance.
    EXPECT_TRUE(log_.Contains(std::string("info ") + StatusLine(true, true, true, false, false, false)));
}

// Declared ahead of its definition because the session test below already uses it.
void SendQuitEvent();

// The quit blocker is installed on the application; these tests remove it again.
class QuitBlockerTest : public PermissionsServiceTest {
protected:
    void SetUp() override {
        PermissionsServiceTest::SetUp();
        // The base SetUp() has to run first, since the check scheduled here reads the settings,
        // the version and the daemon path. No message box script is needed: everything is granted
        // and lynvnc is missing, so no dialog opens.
        MacOsPermissionsService::ConfigureApplication(*qApp, kAppName);
        // Let the scheduled steps run so that none is left for later tests.
        ASSERT_TRUE(WaitFor([this] { return log_.Contains("info macOS permissions request status"); }));
        // The blocker is reached through the application's direct children and its meta-object
        // name. className() includes the namespace, hence the comparison of the ending only.
        for (QObject* child : qApp->children()) {
            if (QString::fromLatin1(child->metaObject()->className())
                    .endsWith(QLatin1String("MacQuitShortcutBlocker"))) {
                blocker_ = child;
            }
        }
        ASSERT_NE(blocker_, nullptr);
    }
    void TearDown() override {
        // Deleting the object also removes it from the application's event filters and children.
        // Left in place, it would keep swallowing Quit events in later tests and the next SetUp()
        // would add another one. If SetUp() stopped early the pointer is null, and deleting that
        // does nothing.
        delete blocker_;
        PermissionsServiceTest::TearDown();
    }

    // The platform's standard Quit key sequence (Command-Q on macOS, Ctrl+Q on X11); some
    // platforms, such as the offscreen one, have none.
    static std::optional<QKeyCombination> QuitCombination() {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Quit);
        // first() must not be called on an empty list, so a platform without a binding yields
        // std::nullopt and the callers skip their key checks.
        if (bindings.isEmpty()) {
            return std::nullopt;
        }
        return bindings.first()[0];
    }

    QObject* blocker_ = nullptr;
};

TEST_F(QuitBlockerTest, ConfigurationDisablesTheQuitItemAndRunsTheCheckOnce) {
    EXPECT_EQ(platform_.quitItemDisables, 1);
    EXPECT_EQ(platform_.accessibilityPrompts.size(), 1u);
    ASSERT_EQ(platform_.notifications.size(), 1u);
    EXPECT_EQ(platform_.notifications[0].first, kAppName);
}

TEST_F(QuitBlockerTest, QuitShortcutIsSwallowedUntilQuitIsAllowed) {
    const std::optional<QKeyCombination> quit = QuitCombination();
    if (!quit) {
        GTEST_SKIP() << "this platform has no Quit key sequence (the X11 run covers it)";
    }
    // Qt offers a key as ShortcutOverride before it delivers the KeyPress, so both types have to
    // be stopped.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::ShortcutOverride}) {
        QKeyEvent blocked(type, quit->key(), quit->keyboardModifiers());
        // A new event starts out accepted. Clearing the flag first makes the later isAccepted()
        // prove that the filter set it.
        blocked.ignore();
        EXPECT_TRUE(blocker_->eventFilter(qApp, &blocked)) << type;
        EXPECT_TRUE(blocked.isAccepted()) << type;
    }
    // A key release triggers no shortcut and must pass even while quitting is blocked.
    QKeyEvent release(QEvent::KeyRelease, quit->key(), quit->keyboardModifiers());
    EXPECT_FALSE(blocker_->eventFilter(qApp, &release));

    MacOsPermissionsService::SetQuitAllowed(true);
    QKeyEvent allowed(QEvent::KeyPress, quit->key(), quit->keyboardModifiers());
    EXPECT_FALSE(blocker_->eventFilter(qApp, &allowed));
}

TEST_F(QuitBlockerTest, EndOfTheSessionLetsEveryQuitRequestThrough) {
    ASSERT_TRUE(platform_.sessionEndingHandler);
    // Shows that the Quit event is still blocked just before the session ends, so the change seen
    // afterwards comes from EndSession().
    QEvent before(QEvent::Quit);
    EXPECT_TRUE(blocker_->eventFilter(qApp, &before));

    platform_.EndSession();

    EXPECT_TRUE(MacOsPermissionsService::IsQuitAllowed());
    // The main window closes instead of hiding in the tray, or its refusal would cancel the logout.
    EXPECT_TRUE(qApp->property(tavero::orv::kForceExitProperty).toBool());
    EXPECT_TRUE(log_.Contains("info The session is ending: quit requests are let through"));
    QEvent quit(QEvent::Quit);
    EXPECT_FALSE(blocker_->eventFilter(qApp, &quit));
    if (const std::optional<QKeyCombination> combination = QuitCombination()) {
        QKeyEvent key(QEvent::KeyPress, combination->key(), combination->keyboardModifiers());
        EXPECT_FALSE(blocker_->eventFilter(qApp, &key));
    }
}

// Runs the same sequence inside a real main loop. The Quit event must pass the filter and end the
// loop with 0; if it were swallowed, the loop would go on to the next timer and return 42.
TEST_F(QuitBlockerTest, SystemQuitAtTheEndOfTheSessionEndsTheProgram) {
    QTimer::singleShot(0, qApp, [this] {
        platform_.EndSession();
        SendQuitEvent();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(42); });
    });
    EXPECT_EQ(RunMainLoop(), 0);
}

TEST_F(QuitBlockerTest, OtherKeysPassThrough) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::ShortcutOverride}) {
        // Ctrl+W shares its modifier with the Ctrl+Q of X11 but not its key, so a filter that
        // looked at the modifier alone would fail here.
        QKeyEvent other(type, Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(blocker_->eventFilter(qApp, &other)) << type;
    }
}

TEST_F(QuitBlockerTest, NativeQuitRequestIsBlockedAndLogged) {
    QEvent quit(QEvent::Quit);
    quit.ignore();
    // Returning true keeps the event from reaching QApplication, whose default handling would
    // quit.
    EXPECT_TRUE(blocker_->eventFilter(qApp, &quit));
    EXPECT_TRUE(quit.isAccepted());
    EXPECT_TRUE(
        log_.Contains(std::string("info ") + "Blocked macOS quit request from native application menu"));

    MacOsPermissionsService::SetQuitAllowed(true);
    QEvent allowed(QEvent::Quit);
    EXPECT_FALSE(blocker_->eventFilter(qApp, &allowed));
}

// The native application menu delivers its quit request as a Quit event sent to the application.
void SendQuitEvent() {
    QEvent quit(QEvent::Quit);
    // sendEvent() delivers at once and passes through the filters on the application, so the
    // request has been blocked or handled when this function returns. The event can therefore live
    // on the stack.
    QCoreApplication::sendEvent(qApp, &quit);
}

TEST_F(QuitBlockerTest, QuitEventDoesNotEndTheRunningProgram) {
    QTimer::singleShot(0, qApp, [] {
        SendQuitEvent();
        // Scheduled after the quit request has been handled: ends the loop only if it still runs.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(42); });
    });
    // 42 means the loop survived the request, 0 would mean that the request ended it, and 99 that
    // neither happened in time.
    EXPECT_EQ(RunMainLoop(), 42);
}

// The counterpart with the permission granted: the filter steps aside and Qt's own handling ends
// the loop with 0. No second timer is needed, because a swallowed event would leave the loop
// running until the failsafe returns 99.
TEST_F(QuitBlockerTest, QuitEventEndsTheProgramOnceQuitIsAllowed) {
    MacOsPermissionsService::SetQuitAllowed(true);
    QTimer::singleShot(0, qApp, [] { SendQuitEvent(); });
    EXPECT_EQ(RunMainLoop(), 0);
}

}  // namespace
