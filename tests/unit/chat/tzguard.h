#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Runs a test under a fixed POSIX time zone and restores the previous one afterwards, so that
// local-time results do not depend on the machine running the tests.
class TzGuard {
public:
    explicit TzGuard(const char* zone) {
        if (const char* previous = std::getenv("TZ")) {
            previous_ = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TzGuard() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TzGuard(const TzGuard&) = delete;
    TzGuard& operator=(const TzGuard&) = delete;

private:
    std::optional<std::string> previous_;
};
