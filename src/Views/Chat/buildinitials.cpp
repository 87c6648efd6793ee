#include "Views/Chat/buildinitials.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <regex>

std::string BuildInitials(const std::string& text) {
    std::string initials = "##";
    if (text.empty()) {
        return initials;
    }
    try {
        static const std::regex kWord(R"(\w+)", std::regex::ECMAScript);
        auto match = std::sregex_iterator(text.begin(), text.end(), kWord);
        const auto end = std::sregex_iterator();
        if (match == end) {
            return initials;
        }
        const char first = match->str().front();
        char last = first;
        for (; match != end; ++match) {
            last = match->str().front();
        }
        initials = std::string{first, last};
    } catch (const std::exception& error) {
        spdlog::info("Error: {}", error.what());
        return "##";
    }
    return initials;
}
