#include "Services/rfbdaemonservice.h"

namespace tavero::orv::services {

// Scaffolding until the platform layer lands.
bool RfbDaemonService::StartLynRfbDaemon() { return false; }

}  // namespace tavero::orv::services
