#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavero::orv::testing {

// Replaces the default logger for its lifetime with one that keeps every line as "<level> <text>"
// (for example "error Reader: Receive failed: End of file"), so tests can wait for and count lines
// written from any thread.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) {
        previous_ = spdlog::default_logger();
        logger_ = std::make_shared<spdlog::logger>("capture", sink_);
        logger_->set_pattern("%l %v");
        logger_->set_level(spdlog::level::debug);
        spdlog::set_default_logger(logger_);
    }
    ~LogCapture() {
        spdlog::set_default_logger(previous_);
        // spdlog's free functions reach the default logger through a raw pointer: a thread that took
        // it just before the swap may still be writing here. The capture stays alive for the process.
        static std::mutex retiredMutex;
        static std::vector<std::shared_ptr<spdlog::logger>> retired;
        const std::lock_guard lock(retiredMutex);
        retired.push_back(std::move(logger_));
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }

    // Every line, each ended by a line feed.
    std::string Text() const {
        std::string text;
        for (const std::string& line : Lines()) {
            text += line;
            text += '\n';
        }
        return text;
    }

    // Lines that start with `prefix` (level included, e.g. "warning WebSocketRequestManager").
    int Count(std::string_view prefix) const {
        std::lock_guard lock(sink_->linesMutex);
        return static_cast<int>(
            std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const std::string& line) {
                return std::string_view(line).substr(0, prefix.size()) == prefix;
            }));
    }

    bool Contains(std::string_view prefix) const { return Count(prefix) > 0; }

    bool WaitFor(std::string_view prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(sink_->linesMutex);
        return sink_->added.wait_for(lock, timeout, [&] {
            return std::any_of(sink_->lines.begin(), sink_->lines.end(), [&](const std::string& line) {
                return std::string_view(line).substr(0, prefix.size()) == prefix;
            });
        });
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        std::condition_variable added;
        std::vector<std::string> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            std::string line(formatted.data(), formatted.size());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            {
                std::lock_guard lock(linesMutex);
                lines.push_back(std::move(line));
            }
            added.notify_all();
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace tavero::orv::testing
