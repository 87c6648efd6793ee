#pragma once

namespace tavero::orv::services {

// Dock visibility and activation of the application.
class MacOsWindowService {
public:
    static void ShowInDock(bool show);
    static void ActivateApplication();
};

}  // namespace tavero::orv::services
