#include "Views/macospermissionsservice.h"

#include <spdlog/spdlog.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "Platform/platformintegration.h"
#include "Services/rfbdaemonservice.h"
#include "Services/singleinstanceguard.h"
#include "applicationconstants.h"

namespace tavero::orv::services {

namespace {

// Written and read on the user-interface thread only.
bool gQuitAllowed = false;

QString Tr(const char* sourceText) {
    return QCoreApplication::translate("QObject", sourceText);
}

bool CheckScreenRecording() {
    const std::unique_ptr<platform::ScreenCaptureFunctions> functions =
        platform::CurrentPlatform().LoadScreenCaptureFunctions();
    if (!functions) {
        return false;
    }
    if (functions->Preflight().value_or(false)) {
        return true;
    }
    // Asking shows the system's prompt; its answer counts as the result.
    return functions->Request().value_or(false);
}

bool IsLynVncPresent() {
    return QFileInfo(RfbDaemonService::DaemonExecutablePath()).isFile();
}

QString CurrentVersion() {
    const QString version = QCoreApplication::applicationVersion().trimmed();
    return version.isEmpty() ? QString::fromLatin1(MacOsPermissionsService::kUnknownVersion) : version;
}

// From here on the application's own quit requests and the closing of its windows go through.
void AllowExit() {
    MacOsPermissionsService::SetQuitAllowed(true);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->setProperty(kForceExitProperty, true);
    }
}

void RelaunchAndExit() {
    const QString executable = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // The new copy must find the claim free, or it hands "activate" to this exiting process and
    // ends as well.
    SingleInstanceGuard::ReleaseClaimOfThisProcess();
    if (!platform::CurrentPlatform().StartDetachedProcess(executable, arguments)) {
        spdlog::warn("Failed to relaunch application '{}' during macOS restart", executable.toStdString());
    }
    AllowExit();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
}

void OpenSecurityPane(const char* anchor) {
    const QUrl url(QString::fromLatin1(MacOsPermissionsService::kSecurityPaneUrl).arg(QLatin1String(anchor)));
    if (!platform::CurrentPlatform().OpenUrl(url)) {
        spdlog::warn("Unable to open macOS settings pane '{}'", anchor);
    }
}

void OpenNotificationsPane() {
    const QUrl url(QString::fromLatin1(MacOsPermissionsService::kNotificationsPaneUrl));
    if (!platform::CurrentPlatform().OpenUrl(url)) {
        spdlog::warn("Unable to open macOS notifications settings pane");
    }
}

// Runs the guidance dialog until it is closed other than through one of its shortcuts; true when
// the user chose to restart.
bool RunGuidanceDialog(const QString& applicationName) {
    const QString lynVncPath = RfbDaemonService::DaemonExecutablePath();
    const bool lynVncPresent = IsLynVncPresent();

    QMessageBox box(QMessageBox::Information, Tr("macOS permissions setup"),
                    Tr("macOS does not allow apps to auto-grant all permissions.\n\n"
                       "Please enable these permissions for:\n1) %1\n2) %2\n\n"
                       "Permissions to enable:\n- Accessibility\n- Screen Recording\n- Full Disk Access\n"
                       "- Notifications")
                        .arg(applicationName, lynVncPath),
                    QMessageBox::NoButton, nullptr);
    box.setInformativeText(lynVncPresent ? Tr("Open each section and add both executables if needed.")
                                         : Tr("The lynvnc executable was not found in the expected path."));

    QAbstractButton* accessibility = box.addButton(Tr("Open Accessibility"), QMessageBox::ActionRole);
    QAbstractButton* screenRecording = box.addButton(Tr("Open Screen Recording"), QMessageBox::ActionRole);
    QAbstractButton* fullDiskAccess = box.addButton(Tr("Open Full Disk Access"), QMessageBox::ActionRole);
    QAbstractButton* notifications = box.addButton(Tr("Open Notifications"), QMessageBox::ActionRole);
    QAbstractButton* restart = box.addButton(Tr("Restart now"), QMessageBox::AcceptRole);
    box.addButton(Tr("Continue without restart"), QMessageBox::RejectRole);

    // The check runs while the program sits in the tray, usually not the active application: the
    // dialog would open behind the others. Only before the first showing: after a shortcut, System
    // Settings is where the user works and keeps the front.
    platform::CurrentPlatform().ActivateApplication();
    for (;;) {
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == accessibility) {
            OpenSecurityPane("Privacy_Accessibility");
        } else if (clicked == screenRecording) {
            OpenSecurityPane("Privacy_ScreenCapture");
        } else if (clicked == fullDiskAccess) {
            OpenSecurityPane("Privacy_AllFiles");
        } else if (clicked == notifications) {
            OpenNotificationsPane();
        } else {
            return clicked != nullptr && clicked == restart;
        }
    }
}

}  // namespace

// Swallows the quit commands while the program runs normally, so that it stays in the tray.
class MacQuitShortcutBlocker : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!MacOsPermissionsService::IsQuitAllowed()) {
            switch (event->type()) {
                case QEvent::KeyPress:
                case QEvent::ShortcutOverride:
                    if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Quit)) {
                        event->accept();
                        return true;
                    }
                    break;
                case QEvent::Quit:
                    event->accept();
                    spdlog::info("Blocked macOS quit request from native application menu");
                    return true;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void MacOsPermissionsService::ConfigureApplication(QApplication& application,
                                                   const QString& applicationName) {
    auto* blocker = new MacQuitShortcutBlocker(&application);
    application.installEventFilter(blocker);
    // Logging out, restarting or shutting down asks every application to quit; a swallowed request
    // would stall or cancel the user's logout.
    platform::CurrentPlatform().SetSessionEndingHandler([] {
        spdlog::info("The session is ending: quit requests are let through");
        AllowExit();
    });
    QTimer::singleShot(kQuitItemChangeDelayMs, &application,
                       [] { platform::CurrentPlatform().DisableApplicationMenuQuitItem(); });
    QTimer::singleShot(kPermissionCheckDelayMs, &application,
                       [name = applicationName] { CheckPermissions(name); });
}

void MacOsPermissionsService::CheckPermissions(const QString& applicationName) {
    platform::PlatformIntegration& platform = platform::CurrentPlatform();
    const bool accessibility = platform.IsAccessibilityTrusted(true);
    const bool screenRecording = CheckScreenRecording();
    const bool notificationProbeSent =
        platform.DeliverUserNotification(applicationName, QString::fromUtf8(kNotificationProbeText));
    const bool lynVncExists = IsLynVncPresent();
    const QString currentVersion = CurrentVersion();

    QSettings settings;
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    const QString storedVersion = settings.value(QString::fromLatin1(kShownVersionKey)).toString();
    settings.endGroup();
    const bool alreadyShown = storedVersion == currentVersion;

    // With the remote-control component installed its own permissions need granting by hand too,
    // so the guidance is offered even when everything asked here was granted.
    const bool manualPromptNeeded =
        !(accessibility && screenRecording && notificationProbeSent) || lynVncExists;

    spdlog::info(
        "macOS permissions request status: accessibility={}, screenRecording={}, notificationProbeSent={}, "
        "lynvncExists={}, manualPromptNeeded={}, manualPromptAlreadyShown={} ",
        accessibility, screenRecording, notificationProbeSent, lynVncExists, manualPromptNeeded,
        alreadyShown);

    if (!manualPromptNeeded || alreadyShown) {
        return;
    }

    const bool restartChosen = RunGuidanceDialog(applicationName);

    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    settings.setValue(QString::fromLatin1(kShownVersionKey), currentVersion);
    settings.endGroup();
    settings.sync();

    if (restartChosen) {
        RelaunchAndExit();
    }
}

bool MacOsPermissionsService::IsQuitAllowed() {
    return gQuitAllowed;
}

void MacOsPermissionsService::SetQuitAllowed(bool allowed) {
    gQuitAllowed = allowed;
}

}  // namespace tavero::orv::services

#include "macospermissionsservice.moc"
