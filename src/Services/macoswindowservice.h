#pragma once

namespace tavero::orv::services {

// Dock visibility and activation of the application.
class MacOsWindowService {
public:
    // With `show` the application gets a Dock icon and the menu bar; without, it lives in the
    // menu-bar tray only.
    static void ShowInDock(bool show);
    // Brings the application and its windows in front of the other applications.
    static void ActivateApplication();
};

}  // namespace tavero::orv::services
