#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Replaces spdlog's default logger for as long as it lives and keeps every line logged through it
// (level and formatted message), from any thread.
class LogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string message;
    };

    LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const { return sink_->Lines(); }

    // How many lines at `level` read exactly `message`.
    int Count(spdlog::level::level_enum level, const std::string& message) const {
        const auto lines = Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const Line& line) {
            return line.level == level && line.message == message;
        }));
    }
    bool Contains(spdlog::level::level_enum level, const std::string& message) const {
        return Count(level, message) > 0;
    }
    // Lines at `level` that contain `part`.
    std::vector<std::string> Matching(spdlog::level::level_enum level, const std::string& part) const {
        std::vector<std::string> found;
        for (const Line& line : Lines()) {
            if (line.level == level && line.message.find(part) != std::string::npos) {
                found.push_back(line.message);
            }
        }
        return found;
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<Line> Lines() {
            std::lock_guard lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            lines_.push_back(
                Line{message.level, std::string(message.payload.begin(), message.payload.end())});
        }
        void flush_() override {}

    private:
        std::vector<Line> lines_;
    };

    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};
