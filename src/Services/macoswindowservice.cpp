#include "Services/macoswindowservice.h"

namespace tavero::orv::services {

// Scaffolding until the platform layer lands.
void MacOsWindowService::ShowInDock(bool) {}
void MacOsWindowService::ActivateApplication() {}

}  // namespace tavero::orv::services
