#pragma once

#include <functional>
#include <utility>

namespace tavero::orv::services {

// One announced loading step (a spinner turn). It ends exactly once: by End(), by being replaced
// with another step, or when it is destroyed; a moved-from or dismissed step ends nothing.
class LoadingStep {
public:
    LoadingStep() = default;
    explicit LoadingStep(std::function<void()> end) : end_(std::move(end)) {}
    LoadingStep(LoadingStep&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    LoadingStep& operator=(LoadingStep&& other) noexcept {
        if (this != &other) {
            End();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    LoadingStep(const LoadingStep&) = delete;
    LoadingStep& operator=(const LoadingStep&) = delete;
    ~LoadingStep() { End(); }

    void End() {
        if (auto end = std::exchange(end_, nullptr)) {
            end();
        }
    }
    // Forgets the step without ending it (its owner is going away).
    void Dismiss() { end_ = nullptr; }
    bool IsOpen() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

}  // namespace tavero::orv::services
