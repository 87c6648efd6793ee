#include "Services/macospermissionsservice.h"

namespace tavero::orv::services {

// Scaffolding until the platform layer lands.
void MacOsPermissionsService::ConfigureApplication(QApplication&, const QString&) {}

}  // namespace tavero::orv::services
