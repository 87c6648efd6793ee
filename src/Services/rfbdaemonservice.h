#pragma once

#include <QString>

namespace tavero::orv::services {

// Starts the remote-control component's framebuffer daemon.
class RfbDaemonService {
public:
    // Where the remote-control component installs its executable.
    static constexpr const char* kDefaultDaemonExecutablePath =
        "/Library/Tavero/Tavero Lynfield/Workstation/lynvnc";
    static constexpr const char* kDaemonArgument = "--daemon";

    // Starts one more detached daemon process; true when it started. The daemon is not watched.
    static bool StartLynRfbDaemon();

    // The executable started (and looked for by the permissions guidance). The installed location
    // unless another was set, e.g. a stand-in for tests.
    static QString DaemonExecutablePath();
    // An empty path restores the installed location.
    static void SetDaemonExecutablePath(const QString& path);
};

}  // namespace tavero::orv::services
