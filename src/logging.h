#pragma once

#include <string>

namespace tavero::orv {

// Sets up the default logger (console + daily file), the line pattern, the levels from
// SPDLOG_LEVEL, the periodic flush, and the handler of SIGTERM and SIGINT.
void ConfigureLogger(char** argv, const std::string& loggerName, const std::string& logFileName,
                     const std::string& applicationIdentifier);

}  // namespace tavero::orv
