#pragma once

#include <QString>

class QApplication;

namespace tavero::orv::services {

// Triggers the system's own privacy-permission prompts once per start, guides the user through
// System Settings when that is needed (once per application version) and keeps the usual quit
// commands from ending the tray application.
class MacOsPermissionsService {
public:
    static constexpr const char* kSettingsGroup = "macosPermissions";
    static constexpr const char* kShownVersionKey = "manualPromptShownVersion";
    static constexpr const char* kUnknownVersion = "unknown";
    static constexpr const char* kNotificationProbeText =
        "Enable notifications so the workstation can alert you.";
    static constexpr const char* kSecurityPaneUrl =
        "x-apple.systempreferences:com.apple.preference.security?%1";
    static constexpr const char* kNotificationsPaneUrl =
        "x-apple.systempreferences:com.apple.preference.notifications";
    static constexpr int kQuitItemChangeDelayMs = 0;
    static constexpr int kPermissionCheckDelayMs = 200;

    // Installs the quit blocker on `application` and schedules the quit-item change and the
    // permission check on its event loop. `applicationName` is the display name.
    static void ConfigureApplication(QApplication& application, const QString& applicationName);

    // The scheduled permission check: asks for the permissions, logs the outcome and, when needed
    // and not yet done for this version, runs the guidance dialog (which may restart the program).
    static void CheckPermissions(const QString& applicationName);

    // False until the user chose to restart: until then quit requests are swallowed.
    static bool IsQuitAllowed();
    static void SetQuitAllowed(bool allowed);
};

}  // namespace tavero::orv::services
