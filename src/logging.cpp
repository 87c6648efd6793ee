#include "logging.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "consolelogsink.h"
#include "terminationsignals.h"

namespace fs = std::filesystem;

namespace tavero::orv {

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

    auto logger = std::make_shared<spdlog::logger>(loggerName, sinks.begin(), sinks.end());
    spdlog::set_default_logger(logger);
    spdlog::set_pattern(kLogPattern, spdlog::pattern_time_type::local);
    spdlog::cfg::load_env_levels();
    spdlog::flush_every(std::chrono::seconds(kFlushIntervalSeconds));

    if (!fileError.empty()) {
        spdlog::warn("Log file could not be opened, logging to the console only: {}", fileError);
    }
}

}  // namespace tavero::orv
