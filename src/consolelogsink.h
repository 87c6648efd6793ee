#pragma once

#include <spdlog/sinks/sink.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace tavero::orv {

// The console half of the log. The console is often gone long before the program (a closed
// terminal, a pipe reader that ended): once a write to it fails, every later line skips it, and
// the other sinks (the log file) go on as before.
class ConsoleLogSink : public spdlog::sinks::sink {
public:
    // `inner` writes to `stream`; its error flag tells a failed write.
    ConsoleLogSink(std::shared_ptr<spdlog::sinks::sink> inner, std::FILE* stream);

    void log(const spdlog::details::log_msg& message) override;
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // Whether a write failed and the console is no longer written to.
    bool Dropped() const { return dropped_.load(); }

private:
    void CheckStream();

    std::shared_ptr<spdlog::sinks::sink> inner_;
    std::FILE* stream_;
    std::atomic<bool> dropped_{false};
};

}  // namespace tavero::orv
