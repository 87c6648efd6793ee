#include "logging.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace tavero::orv {

// Scaffolding: console only until the daily file sink and the signal handling land.
void ConfigureLogger(char**, const std::string& loggerName, const std::string&, const std::string&) {
    auto logger = spdlog::stdout_color_mt(loggerName);
    spdlog::set_default_logger(logger);
    spdlog::set_pattern("[%H:%M:%S %z] [%^-%l-%$] [thread %t] %v");
}

}  // namespace tavero::orv
