/*
 * Hands out the installed implementation, or the native one, built on first need, while none is
 * installed.
 */
#include "Platform/platformintegration.h"

#include <atomic>

namespace tavero::orv::platform {

namespace {

PlatformIntegration& NativePlatform() {
    static const std::unique_ptr<PlatformIntegration> native = CreateNativePlatform();
    return *native;
}

std::atomic<PlatformIntegration*> gInstalled{nullptr};

}  // namespace

PlatformIntegration& CurrentPlatform() {
    // Loaded once, so the null test and the dereference see the same pointer.
    PlatformIntegration* installed = gInstalled.load();
    return installed != nullptr ? *installed : NativePlatform();
}

void SetCurrentPlatform(PlatformIntegration* platform) {
    gInstalled.store(platform);
}

}  // namespace tavero::orv::platform
