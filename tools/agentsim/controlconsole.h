#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavero::orv::agentsim {

class AgentSimulator;

// The line commands with which a person or a script steers a running simulator (its standard
// input). README.md lists them.
class ControlConsole {
public:
    explicit ControlConsole(AgentSimulator& simulator) : simulator_(simulator) {}

    // Runs one command line and returns the reply, one line: "ok", "ok <data>" or
    // "error: <reason>" (only "help" answers with several lines).
    std::string Execute(std::string_view line);

    bool QuitRequested() const { return quit_; }

    static std::string Help();

    // Splits a command line at blanks; double quotes group words, backslash escapes a quote,
    // a backslash and the record separator as \x1e.
    static std::vector<std::string> Tokenize(std::string_view line);

private:
    std::string Run(const std::vector<std::string>& words);

    AgentSimulator& simulator_;
    bool quit_ = false;
};

}  // namespace tavero::orv::agentsim
