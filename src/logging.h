#pragma once

#include <spdlog/sinks/sink.h>
#include <memory>
#include <string>

namespace tavero::orv {

// Sets up the default logger (coloured console + daily file), the line pattern, the levels from
// SPDLOG_LEVEL, the periodic flush, and the handler of SIGTERM and SIGINT.
void ConfigureLogger(char** argv, const std::string& loggerName, const std::string& logFileName,
                     const std::string& applicationIdentifier);

// Flushes every line logged so far, stops the periodic flush (joining its thread) and closes the
// log: later lines, from any thread, are dropped without touching a file, a stream or a lock. The
// logger itself is never destroyed, so a thread still logging while the process ends (static
// destructors, exit() called by a toolkit plug-in from its own thread) finds a valid, closed one.
// Runs by itself when the process ends through exit(); safe to call more than once
// and from any thread.
void StopLogging();

// Where the log goes: the base file in the primary folder, and the fallback beside the executable.
struct LogLocation {
    std::string baseFile;
    std::string fallbackFile;
};

// `home` empty means HOME is not set. `executablePath` is argv[0] as given (made absolute here).
LogLocation ComputeLogLocation(const std::string& home, const std::string& executablePath,
                               const std::string& logFileName, const std::string& applicationIdentifier);

// Creates the base file's folder, falling back to the fallback file's; returns the file to open.
std::string PrepareLogFile(const LogLocation& location);

// The daily file sink: rolls over at 00:15 local time, appends, keeps 30 files.
std::shared_ptr<spdlog::sinks::sink> MakeDailyFileSink(const std::string& baseFile);

inline constexpr const char* kLogPattern = "[%H:%M:%S %z] [%^-%l-%$] [thread %t] %v";
inline constexpr int kRotationHour = 0;
inline constexpr int kRotationMinute = 15;
inline constexpr int kKeptLogFiles = 30;
inline constexpr int kFlushIntervalSeconds = 3;

}  // namespace tavero::orv
