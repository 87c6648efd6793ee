#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Collects the default logger's lines ("<level> <message>") while a test runs. Safe to read while
// worker threads still log.
class ChatLogCapture {
public:
    ChatLogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        sink_->set_pattern("%l %v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("chat-capture", sink_));
    }
    ~ChatLogCapture() { spdlog::set_default_logger(previous_); }
    ChatLogCapture(const ChatLogCapture&) = delete;
    ChatLogCapture& operator=(const ChatLogCapture&) = delete;

    std::vector<std::string> Lines() const { return sink_->Lines(); }

    bool Contains(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> Lines() {
            const std::lock_guard lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            std::string line(formatted.data(), formatted.size());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            lines_.push_back(std::move(line));
        }
        void flush_() override {}

    private:
        std::vector<std::string> lines_;
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};
