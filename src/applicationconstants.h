#pragma once

#include <string_view>

namespace tavero::orv {

inline constexpr int kMinAgentPort = 1;
inline constexpr int kMaxAgentPort = 65535;
inline constexpr int kDefaultAgentPort = 5050;
inline constexpr std::string_view kLynLocalCommunicationPortEnvVar = "LYN_LOCAL_COMMUNICATION_PORT";

inline constexpr const char* kLoggerName = "orv-workstation";
inline constexpr const char* kLogFileName = "tavero-orv-workstations-ui.log";
// Reverse-DNS identifier of the application; names the log folder and the macOS bundle.
inline constexpr const char* kApplicationIdentifier = "com.tavero.orv.workstation";
inline constexpr const char* kApplicationTitle = "Tavero Orvian Workstation";
// The remote-control variant's own names (its log, its instance, its title).
inline constexpr const char* kLynLoggerName = "lyn-workstation";
inline constexpr const char* kLynLogFileName = "tavero-lyn-workstations-ui.log";
inline constexpr const char* kLynApplicationIdentifier = "com.tavero.lyn.workstation";
inline constexpr const char* kLynApplicationTitle = "Tavero Lynfield Workstation";
inline constexpr const char* kNotInstalledOption = "notInstalled";
inline constexpr const char* kAgentHost = "127.0.0.1";
// Dynamic property of the application object: true when the start went on without a system tray.
inline constexpr const char* kRunningWithoutTrayProperty = "runningWithoutTray";
// Dynamic property of the application object: true once a restart was asked for, so that closing
// the main window ends the program instead of hiding it in the tray.
inline constexpr const char* kForceExitProperty = "forceExitForRestart";

}  // namespace tavero::orv
