#pragma once

#include <array>

namespace tavero::orv::services {

// Cleans loader and plug-in search paths before the application object exists, and inside an
// application bundle points the toolkit at the bundle's own plug-ins.
class MacOsQtRuntimeEnvironmentService {
public:
    // Variables that could make the toolkit load libraries or plug-ins from elsewhere than the
    // ones the program ships with; removed in this order.
    static constexpr std::array<const char*, 6> kRemovedVariables = {
        "DYLD_FRAMEWORK_PATH",         "DYLD_LIBRARY_PATH", "QT_PLUGIN_PATH",
        "QT_QPA_PLATFORM_PLUGIN_PATH", "QML_IMPORT_PATH",   "QML2_IMPORT_PATH"};
    static constexpr const char* kExecutableFolderName = "MacOS";
    static constexpr const char* kPlugInsFolderName = "PlugIns";
    static constexpr const char* kPlatformsFolderName = "platforms";

    // `argv` is the process's argument vector; its first element locates the executable.
    static void Configure(char** argv);
};

}  // namespace tavero::orv::services
