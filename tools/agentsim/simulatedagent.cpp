/*
 * Answers hub invocations from workstation values held in memory. Invoke checks method and
 * argument count, ProcessRequest unpacks the envelope, and UserRequest or ChatRequest acts on the
 * type code. Nothing is sent from here: each step returns an Answer whose lists tell the caller
 * what to push before the completion, after it, to a whole hub or after a delay. A refused request
 * leaves the stored values as they were, because checks come before assignments.
 */
#include "simulatedagent.h"

#include <fmt/format.h>

#include "validation.h"

namespace tavero::orv::agentsim {
namespace {

using json = nlohmann::json;

// Answers unknown type codes as well as envelopes and bodies that cannot be bound, so the client
// can't tell these cases apart by the message.
constexpr std::string_view kCommandNotFound = "COMMAND_NOT_FOUND";

json Succeeded() {
    return json{{"success", true}, {"message", ""}};
}
json Failed(std::string_view key) {
    return json{{"success", false}, {"message", key}};
}

Answer WithResult(json result) {
    Answer answer;
    answer.result = std::move(result);
    return answer;
}

// A read's completion says only that it succeeded; the value itself travels as a push with the
// same type code, ahead of the completion.
Answer Read(int typeCode, std::string value) {
    Answer answer = WithResult(Succeeded());
    answer.beforeCompletion.push_back({typeCode, std::move(value)});
    return answer;
}

std::string BoolText(bool value) {
    return value ? "true" : "false";
}

// A member the agent binds to a string: a missing member binds as empty, a member of another
// type cannot be bound at all.
std::optional<std::string> StringMember(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return std::string();
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Unlike StringMember, this has no default: a missing or null member gives nullopt, so a switch
// request without its flag is refused instead of being taken as "off".
std::optional<bool> BoolMember(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

}  // namespace

// Seeding from random_device makes the one-time passwords differ from run to run, so tests should
// read them from the values and not expect fixed ones.
SimulatedAgent::SimulatedAgent()
    : directory_(SpecialistDirectory::WithDefaultTeam()), random_(std::random_device{}()) {
    configurationCodes_.emplace("ORV-DEMO-0001",
                                ConfigurationProfile{"https://support.tavero.test", "DEMO", true});
    configurationCodes_.emplace("ORV-LAB-0002",
                                ConfigurationProfile{"https://lab.tavero.test:8443/api", "LAB", false});
}

// Replaces the profile if the code exists already, including the two preset ones.
void SimulatedAgent::SetConfigurationCode(const std::string& code, ConfigurationProfile profile) {
    configurationCodes_[code] = std::move(profile);
}

std::string SimulatedAgent::ReplyTo(std::string_view message) {
    return fmt::format("Re: {}", message);
}

// Reports the values as they are at the time of the call, so a client that connects after a change
// starts from the current state.
std::vector<Push> SimulatedAgent::Greeting(Hub hub) const {
    switch (hub) {
        case Hub::User:
            return {{typecode::kState, std::to_string(values_.state)}};
        case Hub::Chat:
            return {{typecode::kChatConnectionState, BoolText(values_.chatOnline)}};
        case Hub::Authorization:
        case Hub::Updates:
            break;
    }
    return {};
}

Answer SimulatedAgent::Invoke(Hub hub, std::string_view target, const json& arguments) {
    // The two methods are split by hub: ProcessRequest exists on User and Chat, SendResponse on
    // the others. The right name on the wrong hub is answered like an unknown method.
    const bool servesProcessRequest = hub == Hub::User || hub == Hub::Chat;
    const bool known = (target == kProcessRequest && servesProcessRequest) ||
                       (target == kSendResponse && !servesProcessRequest);
    Answer answer;
    if (!known) {
        answer.error = fmt::format(
            "Failed to invoke '{}' due to an error on the server. HubException: Method does not exist.",
            target);
        return answer;
    }
    // Failures up to here set the completion's error. Later ones, such as a malformed envelope,
    // are ordinary results with success false and a message key.
    if (!arguments.is_array() || arguments.size() != 1) {
        answer.error = fmt::format("Failed to invoke '{}' due to an error on the server.", target);
        return answer;
    }
    if (target == kProcessRequest) {
        return ProcessRequest(hub, arguments.front());
    }
    // The argument is kept as it came, with no check of its shape, so code reading
    // ConfirmationAnswers must expect any JSON value.
    confirmationAnswers_.push_back(arguments.front());
    return WithResult(Succeeded());
}

Answer SimulatedAgent::ProcessRequest(Hub hub, const json& envelope) {
    if (!envelope.is_object()) {
        return WithResult(Failed(kCommandNotFound));
    }
    const auto typeCode = envelope.find("TypeCode");
    const auto request = envelope.find("Request");
    if (typeCode == envelope.end() || !typeCode->is_number_integer() || request == envelope.end() ||
        !request->is_string()) {
        return WithResult(Failed(kCommandNotFound));
    }
    // Request is a string that itself contains JSON, hence the second parse:
    // {"TypeCode":1400,"Request":"{\"Code\":\"ORV-LAB-0002\"}"} yields the body
    // {"Code":"ORV-LAB-0002"}. With exceptions off, invalid text gives a discarded value, which is
    // not an object and so fails the next check.
    const json body = json::parse(request->get<std::string>(), nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) {
        return WithResult(Failed(kCommandNotFound));
    }
    const int code = typeCode->get<int>();
    return hub == Hub::Chat ? ChatRequest(code, body) : UserRequest(code, body);
}

Answer SimulatedAgent::UserRequest(int typeCode, const json& body) {
    using namespace typecode;
    switch (typeCode) {
        case kState:
            return Read(kState, std::to_string(values_.state));
        // Each read while the feature is on makes a new password and replaces the stored one;
        // while it is off, the pushed text is empty.
        case kOneTimePassword:
            return Read(kOneTimePassword,
                        values_.oneTimePasswordEnabled ? NextOneTimePassword() : std::string());
        case kReadHostUrl:
            return Read(kReadHostUrl, values_.hostUrl);
        case kReadFixedPasswordConfigured:
            return Read(kReadFixedPasswordConfigured, BoolText(values_.fixedPasswordConfigured));
        case kReadConfirmationRequired:
            return Read(kReadConfirmationRequired, BoolText(values_.confirmationRequired));
        case kReadOneTimePasswordEnabled:
            return Read(kReadOneTimePasswordEnabled, BoolText(values_.oneTimePasswordEnabled));
        case kReadGroupCode:
            return Read(kReadGroupCode, values_.groupCode);
        case kVersion:
            return Read(kVersion, values_.version);

        case kFixedPassword: {
            const auto password = StringMember(body, "Password");
            if (!password) {
                return WithResult(Failed(kCommandNotFound));
            }
            // An empty key means the password is acceptable; any other key becomes the failure
            // message and nothing is stored. CheckHostUrl below is used the same way.
            if (auto key = CheckFixedPassword(*password); !key.empty()) {
                return WithResult(Failed(key));
            }
            values_.fixedPassword = *password;
            values_.fixedPasswordConfigured = true;
            return WithResult(Succeeded());
        }
        case kOneTimePasswordSwitch: {
            const auto enabled = BoolMember(body, "Enabled");
            if (!enabled) {
                return WithResult(Failed(kCommandNotFound));
            }
            Answer answer = WithResult(Succeeded());
            // Only a real change is announced to the User hub; setting the current value again
            // just succeeds. The old password is dropped either way the switch goes, and the next
            // password read makes a new one if the feature is on.
            if (*enabled != values_.oneTimePasswordEnabled) {
                values_.oneTimePasswordEnabled = *enabled;
                values_.oneTimePassword.clear();
                answer.toHubs.push_back({Hub::User, {kOneTimePasswordSwitch, BoolText(*enabled)}});
            }
            return answer;
        }
        case kConfirmationSwitch: {
            const auto required = BoolMember(body, "IsRequired");
            if (!required) {
                return WithResult(Failed(kCommandNotFound));
            }
            values_.confirmationRequired = *required;
            return WithResult(Succeeded());
        }
        case kHostUrl: {
            const auto url = StringMember(body, "Url");
            if (!url) {
                return WithResult(Failed(kCommandNotFound));
            }
            if (auto key = CheckHostUrl(*url); !key.empty()) {
                return WithResult(Failed(key));
            }
            values_.hostUrl = *url;
            return WithResult(Succeeded());
        }
        case kGroupCode: {
            const auto code = StringMember(body, "Code");
            if (!code) {
                return WithResult(Failed(kCommandNotFound));
            }
            // A missing or null Code is bound as empty and ends up here, while a Code of another
            // type, such as a number, was already refused above.
            if (code->empty()) {
                return WithResult(Failed("GroupCodeEmpty"));
            }
            values_.groupCode = *code;
            Answer answer = WithResult(Succeeded());
            // A group code cures only the state kNoSupportGroup: 4 becomes 1 and "1" is pushed to
            // the User hub. An offline workstation stays offline.
            if (values_.state == workstationstate::kNoSupportGroup) {
                values_.state = workstationstate::kOnline;
                answer.toHubs.push_back({Hub::User, {kState, std::to_string(values_.state)}});
            }
            return answer;
        }
        case kConfigurationCode: {
            const auto code = StringMember(body, "Code");
            if (!code) {
                return WithResult(Failed(kCommandNotFound));
            }
            if (code->empty()) {
                return WithResult(Failed("INVALID_PROFILE_REQUEST"));
            }
            const auto profile = configurationCodes_.find(*code);
            if (profile == configurationCodes_.end()) {
                return WithResult(Failed("WRONG_PROFILE_CODE"));
            }
            values_.hostUrl = profile->second.hostUrl;
            values_.groupCode = profile->second.groupCode;
            // A profile that leaves this unset keeps the present setting. With the preset codes,
            // ORV-DEMO-0001 turns confirmation on and ORV-LAB-0002 turns it off.
            if (profile->second.confirmationRequired) {
                values_.confirmationRequired = *profile->second.confirmationRequired;
            }
            Answer answer = WithResult(Succeeded());
            // In contrast to a group code, a valid configuration code brings the workstation
            // online from any other state.
            if (values_.state != workstationstate::kOnline) {
                values_.state = workstationstate::kOnline;
                answer.toHubs.push_back({Hub::User, {kState, std::to_string(values_.state)}});
            }
            return answer;
        }
        // Only notes the request in the values; the agent goes on answering afterwards.
        case kFullQuit:
            values_.fullQuitRequested = true;
            return WithResult(Succeeded());
        default:
            return WithResult(Failed(kCommandNotFound));
    }
}

Answer SimulatedAgent::ChatRequest(int typeCode, const json& body) {
    switch (typeCode) {
        case typecode::kSendChatMessage: {
            const auto message = StringMember(body, "Message");
            const auto userId = StringMember(body, "UserId");
            const auto tenant = StringMember(body, "Tenant");
            // Only members of the wrong type are refused here; missing ones are empty strings and
            // go on to the directory lookup.
            if (!message || !userId || !tenant) {
                return WithResult(Failed(kCommandNotFound));
            }
            const auto specialist = directory_.Find(*userId, *tenant);
            if (!specialist || !specialist->online) {
                return WithResult(Failed("DISCONNECTED"));
            }
            Answer answer = WithResult(Succeeded());
            // The reply names the specialist as sender, with the tenant number turned into text.
            // It is serialised to a string because a push carries its response as text, so the
            // client has to parse it again.
            const json reply{{"Message", ReplyTo(*message)},
                             {"Tenant", std::to_string(specialist->tenantId)},
                             {"UserId", specialist->userName},
                             {"UserName", specialist->name}};
            // The delay is copied into the answer, so a later SetSpecialistReplyDelay affects only
            // messages that arrive after it.
            answer.later.push_back({replyDelay_, {typecode::kChatMessage, reply.dump()}});
            return answer;
        }
        case typecode::kSearchSpecialists: {
            const auto search = StringMember(body, "Search");
            const auto columnOrder = StringMember(body, "ColumnOrder");
            const auto pageSize = body.find("PageSize");
            // PageSize may be left out, which passes 0 to the search, but a null is refused,
            // unlike a null Search or ColumnOrder, which counts as empty.
            if (!search || !columnOrder || (pageSize != body.end() && !pageSize->is_number_integer())) {
                return WithResult(Failed(kCommandNotFound));
            }
            const int size = pageSize == body.end() ? 0 : pageSize->get<int>();
            Answer answer = WithResult(Succeeded());
            answer.afterCompletion.push_back(
                {typecode::kSpecialistList, directory_.Search(*search, *columnOrder, size).dump()});
            return answer;
        }
        default:
            return WithResult(Failed(kCommandNotFound));
    }
}

std::string SimulatedAgent::NextOneTimePassword() {
    // Leaves out I, O, l, o, 0 and 1, which are easily misread. That leaves 56 characters, and as
    // the distribution includes both its bounds, the upper one is size() - 1, here 55.
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string password;
    for (int i = 0; i < 8; ++i) {
        password.push_back(kAlphabet[pick(random_)]);
    }
    // Stored as well as returned, so the values always show the password last handed out until the
    // switch clears it.
    values_.oneTimePassword = password;
    return password;
}

}  // namespace tavero::orv::agentsim
