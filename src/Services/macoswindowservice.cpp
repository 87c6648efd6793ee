/*
 * Passes both requests on to the object that CurrentPlatform() returns, asking for it anew on each
 * call and keeping no state of its own.
 */
#include "Services/macoswindowservice.h"

#include "Platform/platformintegration.h"

namespace tavero::orv::services {

void MacOsWindowService::ShowInDock(bool show) {
    platform::CurrentPlatform().SetActivationPolicy(show ? platform::ActivationPolicy::Regular
                                                         : platform::ActivationPolicy::Accessory);
}

void MacOsWindowService::ActivateApplication() {
    platform::CurrentPlatform().ActivateApplication();
}

}  // namespace tavero::orv::services
