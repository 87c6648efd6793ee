#include "Services/macosqtruntimeenvironmentservice.h"

namespace tavero::orv::services {

// Scaffolding until the platform layer lands.
void MacOsQtRuntimeEnvironmentService::Configure(char**) {}

}  // namespace tavero::orv::services
