// orv-agent-sim: the local agent simulator as a program. Serves the agent's hubs on 127.0.0.1
// and takes control commands on standard input (see README.md).
#include <pthread.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agentsimulator.h"
#include "controlconsole.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::ControlConsole;
using tavero::orv::agentsim::SimulatorOptions;

// Applies when neither the environment variable nor --port gives a port. The usage text below
// spells out the same number, so the two must change together.
constexpr std::uint16_t kDefaultPort = 5050;
constexpr const char* kPortVariable = "LYN_LOCAL_COMMUNICATION_PORT";

constexpr std::string_view kUsage = R"(usage: orv-agent-sim [options]
  --port <n>                 port on 127.0.0.1 (0 picks a free one); default: $LYN_LOCAL_COMMUNICATION_PORT or 5050
  --keepalive-ms <n>         ping record after this long without output (0: never); default 15000
  --handshake-timeout-ms <n> refuse connections without a handshake after this long; default 15000
  --reply-delay-ms <n>       how long specialists take to answer; default 300
  --split                    cut every message inside a record (official clients reject this)
  --no-coalesce              one record per WebSocket message
  --help
Prints "listening 127.0.0.1:<port>" once it serves, then reads commands on standard input ("help" lists them).
)";

// Accepts the text only if all of it is one number that fits Number. For a 16-bit port, "80x"
// stops before the end, "70000" is out of range, and "" or "-1" has no valid digits at the start,
// so each gives nullopt. A leading space or plus sign is refused too, because from_chars skips
// neither.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Bad usage ends with status 2, which a caller can tell from the status 1 of a failed Start. Since
// this never returns, the code after a failed check may dereference its optional.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "orv-agent-sim: " << message << "\n" << kUsage;
    std::exit(2);
}

// Later sources override earlier ones: the built-in port, then the environment variable, then the
// options from left to right, so the last of two equal options wins. The variable is parsed before
// any option is looked at, so an unusable value ends the program even when --port follows.
SimulatorOptions ParseArguments(int argc, char** argv) {
    SimulatorOptions options;
    options.port = kDefaultPort;
    // A variable that is set but empty counts as not set and leaves the default port in place.
    if (const char* fromEnvironment = std::getenv(kPortVariable); fromEnvironment && *fromEnvironment) {
        const auto port = ParseNumber<std::uint16_t>(fromEnvironment);
        if (!port) {
            Fail(std::string(kPortVariable) + " is not a port number: " + fromEnvironment);
        }
        options.port = *port;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Takes the next argument and moves i onto it, so that the loop's own increment then steps
        // past it. With "--port 0", i goes from 1 to 2 here and the loop continues at 3. Each call
        // consumes an argument, so an option must call this exactly once.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                Fail(std::string(argument) + " needs a value");
            }
            return argv[++i];
        };
        // Zero is accepted, since it has a meaning for some options, such as switching the pings
        // off; negative numbers are refused here because long can hold them.
        const auto milliseconds = [&] {
            const auto text = value();
            const auto number = ParseNumber<long>(text);
            if (!number || *number < 0) {
                Fail(std::string(argument) + " needs a number of milliseconds, not " + std::string(text));
            }
            return std::chrono::milliseconds(*number);
        };
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (argument == "--port") {
            const auto text = value();
            const auto port = ParseNumber<std::uint16_t>(text);
            if (!port) {
                Fail("--port needs a number from 0 to 65535, not " + std::string(text));
            }
            options.port = *port;
        } else if (argument == "--keepalive-ms") {
            options.keepAliveInterval = milliseconds();
        } else if (argument == "--handshake-timeout-ms") {
            options.handshakeTimeout = milliseconds();
        } else if (argument == "--reply-delay-ms") {
            options.specialistReplyDelay = milliseconds();
        } else if (argument == "--split") {
            options.splitRecords = true;
        } else if (argument == "--no-coalesce") {
            options.coalesceRecords = false;
        } else {
            Fail("unknown option " + std::string(argument));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output carries the command replies; the log goes to standard error.
    spdlog::set_default_logger(spdlog::stderr_color_mt("agentsim"));
    // Takes log levels from the SPDLOG_LEVEL environment variable.
    spdlog::cfg::load_env_levels();
    const SimulatorOptions options = ParseArguments(argc, argv);

    // SIGINT and SIGTERM are taken by sigwait below, so every thread must block them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the signal mask of the thread that creates it, so this has to come
    // before Start and before the console thread. A thread with these signals unblocked could
    // receive one and end the process by the default action, bypassing Stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    AgentSimulator simulator(options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::cerr << "orv-agent-sim: cannot listen on 127.0.0.1:" << options.port << ": " << error << "\n";
        return 1;
    }
    // The port comes from the simulator, not from the options, because port 0 leaves the choice to
    // the system. std::endl flushes, so a program reading this through a pipe sees the line at
    // once.
    std::cout << "listening 127.0.0.1:" << simulator.Port() << std::endl;

    // Reads commands until "quit"; at the end of the input the simulator keeps serving until a
    // signal arrives, so that it can run detached from a terminal.
    std::thread console([&simulator] {
        ControlConsole control(simulator);
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::string reply = control.Execute(line);
            if (!reply.empty()) {
                std::cout << reply << std::endl;
            }
            if (control.QuitRequested()) {
                // The signal goes to the process as a whole, stays pending because every thread
                // blocks it, and is then taken by sigwait in the main thread. So "quit" stops the
                // simulator the same way as a signal from outside, after its reply has been
                // printed.
                kill(getpid(), SIGTERM);
                return;
            }
        }
        spdlog::info("agentsim: standard input closed; serving until interrupted");
    });
    // The thread can't be joined at the end, as it may sit in getline for good, and destroying a
    // std::thread that is still joinable would terminate the program.
    console.detach();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    spdlog::info("agentsim: stopping (signal {})", signal);
    // Called explicitly because _Exit runs no destructors, so nothing after this line would shut
    // the simulator down.
    simulator.Stop();
    // The console thread may still be blocked reading standard input.
    std::_Exit(0);
}
