#pragma once

namespace tavero::orv::services {

// Cleans loader and plug-in search paths before the application object exists.
class MacOsQtRuntimeEnvironmentService {
public:
    static void Configure(char** argv);
};

}  // namespace tavero::orv::services
