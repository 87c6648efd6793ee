#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Communication/typecodes.h"
#include "hub.h"
#include "specialistdirectory.h"

namespace tavero::orv::agentsim {

// Type codes the agent and the workstation exchange: the program's own list.
namespace typecode = communication::typecode;

// Workstation states as the agent reports them with type code 1100.
namespace workstationstate {
inline constexpr int kNoService = -1;
inline constexpr int kOffline = 0;
inline constexpr int kOnline = 1;
inline constexpr int kNoSupportGroup = 4;
}  // namespace workstationstate

// Everything the agent knows about the workstation and shows or changes on request.
struct WorkstationValues {
    int state = workstationstate::kOnline;
    std::string version = "4.2.0.1187";
    bool fixedPasswordConfigured = false;
    std::string fixedPassword;  // never pushed; kept so that tests can check what was stored
    bool confirmationRequired = true;
    bool oneTimePasswordEnabled = false;
    std::string oneTimePassword;
    std::string hostUrl = "https://support.tavero.test";
    std::string groupCode = "DEMO";
    bool chatOnline = true;
    bool fullQuitRequested = false;
};

// What a configuration code (type code 1400) stands for.
struct ConfigurationProfile {
    std::string hostUrl;
    std::string groupCode;
    std::optional<bool> confirmationRequired;
};

// An agent message: the argument {"typeCode": n, "response": text} of a pushed invocation.
struct Push {
    int typeCode = 0;
    std::string response;
};

// The agent's reaction to one hub invocation.
struct Answer {
    // Completion: exactly one of result / error, or neither for a method without a value.
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
    // Pushed to the caller before the completion (values asked for by reads) and after it (the
    // specialist list, which the agent sends once it has answered the search).
    std::vector<Push> beforeCompletion;
    std::vector<Push> afterCompletion;
    // Pushed to every connection of a hub, after the completion (changes others must see).
    std::vector<std::pair<Hub, Push>> toHubs;
    // Pushed to the caller once the delay has passed (a specialist's reply).
    std::vector<std::pair<std::chrono::milliseconds, Push>> later;
};

// The stand-in for the agent's behaviour behind the hubs: it keeps the workstation's values and
// answers every type code the workstation sends. Not thread-safe: the server calls it from its
// single I/O thread only.
class SimulatedAgent {
public:
    static constexpr std::string_view kProcessRequest = "ProcessRequest";
    static constexpr std::string_view kSendResponse = "SendResponse";

    SimulatedAgent();

    // Answers an invocation of `target` with `arguments` (the record's "arguments" member) on
    // `hub`.
    Answer Invoke(Hub hub, std::string_view target, const nlohmann::json& arguments);

    // What the agent pushes to a connection right after its handshake.
    std::vector<Push> Greeting(Hub hub) const;

    WorkstationValues& Values() { return values_; }
    const WorkstationValues& Values() const { return values_; }
    SpecialistDirectory& Directory() { return directory_; }
    void SetConfigurationCode(const std::string& code, ConfigurationProfile profile);
    void SetSpecialistReplyDelay(std::chrono::milliseconds delay) { replyDelay_ = delay; }

    // Answers of the workstation user to session and update confirmations, in arrival order.
    const std::vector<nlohmann::json>& ConfirmationAnswers() const { return confirmationAnswers_; }

    // The text a specialist sends back for `message`.
    static std::string ReplyTo(std::string_view message);

private:
    Answer ProcessRequest(Hub hub, const nlohmann::json& envelope);
    Answer UserRequest(int typeCode, const nlohmann::json& body);
    Answer ChatRequest(int typeCode, const nlohmann::json& body);
    std::string NextOneTimePassword();

    WorkstationValues values_;
    SpecialistDirectory directory_;
    std::map<std::string, ConfigurationProfile> configurationCodes_;
    std::chrono::milliseconds replyDelay_{300};
    std::vector<nlohmann::json> confirmationAnswers_;
    std::mt19937 random_;
};

}  // namespace tavero::orv::agentsim
