/*
 * Passes lines and flushes to an inner sink, then reads the stream's error flag; once that is set,
 * a latch that nothing here clears makes both return early.
 */
#include "consolelogsink.h"

#include <utility>

namespace tavero::orv {

ConsoleLogSink::ConsoleLogSink(std::shared_ptr<spdlog::sinks::sink> inner, std::FILE* stream)
    : inner_(std::move(inner)), stream_(stream) {}

void ConsoleLogSink::log(const spdlog::details::log_msg& message) {
    if (dropped_.load() || !should_log(message.level)) {
        return;
    }
    inner_->log(message);
    CheckStream();
}

void ConsoleLogSink::flush() {
    if (dropped_.load()) {
        return;
    }
    inner_->flush();
    // Buffered output may fail only when it is flushed, so the flag is read here as well.
    CheckStream();
}

void ConsoleLogSink::set_pattern(const std::string& pattern) {
    inner_->set_pattern(pattern);
}

void ConsoleLogSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    inner_->set_formatter(std::move(formatter));
}

void ConsoleLogSink::CheckStream() {
    // The inner sink ignores what its writes return; the stream remembers a failure.
    if (stream_ != nullptr && std::ferror(stream_) != 0) {
        dropped_.store(true);
    }
}

}  // namespace tavero::orv
