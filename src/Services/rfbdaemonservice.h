#pragma once

namespace tavero::orv::services {

// Starts the remote-control component's framebuffer daemon.
class RfbDaemonService {
public:
    static bool StartLynRfbDaemon();
};

}  // namespace tavero::orv::services
