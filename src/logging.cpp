#include "logging.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "consolelogsink.h"
#include "terminationsignals.h"

namespace fs = std::filesystem;

namespace tavero::orv {

namespace {

// Every logger this process configured, each with the one sink that all its lines pass through.
// Never freed: threads may log up to the last moment of the process, after the logging library's
// own registry has let its references go.
struct OpenLog {
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> gate;
};

std::mutex& OpenLogsMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<OpenLog>& OpenLogs() {
    static auto* logs = new std::vector<OpenLog>();
    return *logs;
}

// The periodic flush runs; guarded by OpenLogsMutex(). Stopped once only: the registry that owns
// it is destroyed while the process ends, and must not be touched afterwards by a late caller.
bool gFlushing = false;

extern "C" void StopLoggingAtProcessEnd() {
    StopLogging();
}

void StopLoggingWhenTheProcessEnds() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Registered after the logging library's registry exists, so it runs before that
        // registry is destroyed: exit handlers run in the reverse order of their registration.
        static_cast<void>(spdlog::details::registry::instance());
        std::atexit(StopLoggingAtProcessEnd);
    });
}

}  // namespace

void StopLogging() {
    std::lock_guard lock(OpenLogsMutex());
    if (gFlushing) {
        gFlushing = false;
        // Joins the flusher thread: nothing flushes behind the closing below.
        spdlog::flush_every(std::chrono::seconds(0));
    }
    for (const OpenLog& log : OpenLogs()) {
        log.gate->flush();
        // Waits for a line being written; the sinks (and the log file) are released here.
        log.gate->set_sinks({});
    }
}

LogLocation ComputeLogLocation(const std::string& home, const std::string& executablePath,
                               const std::string& logFileName, const std::string& applicationIdentifier) {
    std::error_code error;
    fs::path executable = executablePath.empty() ? fs::path(".") : fs::path(executablePath);
    fs::path absolute = fs::absolute(executable, error);
    if (error) {
        absolute = executable;
    }
    const fs::path executableFolder = absolute.parent_path();

    fs::path primary = home.empty() ? executableFolder / "Logs" : fs::path(home) / "Library" / "Logs";
    if (!applicationIdentifier.empty()) {
        primary /= applicationIdentifier;
    }
    return LogLocation{(primary / logFileName).string(), (executableFolder / "Logs" / logFileName).string()};
}

std::string PrepareLogFile(const LogLocation& location) {
    std::error_code error;
    fs::create_directories(fs::path(location.baseFile).parent_path(), error);
    if (!error) {
        return location.baseFile;
    }
    // The switch is deliberately silent; a second failure surfaces when the sink opens the file.
    std::error_code ignored;
    fs::create_directories(fs::path(location.fallbackFile).parent_path(), ignored);
    return location.fallbackFile;
}

std::shared_ptr<spdlog::sinks::sink> MakeDailyFileSink(const std::string& baseFile) {
    return std::make_shared<spdlog::sinks::daily_file_sink_mt>(baseFile, kRotationHour, kRotationMinute,
                                                               /*truncate=*/false,
                                                               static_cast<std::uint16_t>(kKeptLogFiles));
}

void ConfigureLogger(char** argv, const std::string& loggerName, const std::string& logFileName,
                     const std::string& applicationIdentifier) {
    InstallTerminationSignalHandler();

    const char* home = std::getenv("HOME");
    const std::string executablePath = (argv != nullptr && argv[0] != nullptr) ? argv[0] : "";
    const LogLocation location =
        ComputeLogLocation(home != nullptr ? home : "", executablePath, logFileName, applicationIdentifier);
    const std::string file = PrepareLogFile(location);

    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<ConsoleLogSink>(
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic), stdout));
    std::string fileError;
    try {
        sinks.push_back(MakeDailyFileSink(file));
    } catch (const spdlog::spdlog_ex& e) {
        // Neither folder is writable: the program still runs, logging to the console only.
        fileError = e.what();
    }

    auto gate = std::make_shared<spdlog::sinks::dist_sink_mt>(sinks);
    auto logger = std::make_shared<spdlog::logger>(loggerName, gate);
    {
        std::lock_guard lock(OpenLogsMutex());
        OpenLogs().push_back(OpenLog{logger, gate});
    }
    spdlog::set_default_logger(logger);
    spdlog::set_pattern(kLogPattern, spdlog::pattern_time_type::local);
    spdlog::cfg::load_env_levels();
    {
        std::lock_guard lock(OpenLogsMutex());
        spdlog::flush_every(std::chrono::seconds(kFlushIntervalSeconds));
        gFlushing = true;
    }
    StopLoggingWhenTheProcessEnds();

    if (!fileError.empty()) {
        spdlog::warn("Log file could not be opened, logging to the console only: {}", fileError);
    }
}

}  // namespace tavero::orv
