/*
 * Turns text command lines into calls on an AgentSimulator and returns the reply as a string.
 * Execute splits the line with Tokenize, passes the words to Run and turns a UsageError into an
 * "error: " reply. The parsing helpers throw that type, so a bad argument is reported before
 * anything in the simulator changes. Between lines the console itself remembers only whether
 * quitting was requested; acting on that is left to its owner.
 */
#include "controlconsole.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "agentsimulator.h"
#include "hubprotocol.h"

namespace tavero::orv::agentsim {
namespace {

using json = nlohmann::json;

// A wrong command; its text is the reply after "error: ".
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts a text only if it is a number from first to last character. "12ms", "+5", an empty word
// and a value too large for Number all end in the same error, as does "-1" for an unsigned type.
// `what` names the argument in the message, as in "the state must be a number, not 'abc'".
template <typename Number>
Number ParseNumber(const std::string& text, const char* what) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that does not fit, so the end pointer has to
    // be checked as well as the error code.
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw UsageError(fmt::format("{} must be a number, not '{}'", what, text));
    }
    return value;
}

Hub ParseHub(const std::string& text) {
    if (const auto hub = HubFromName(text)) {
        return *hub;
    }
    throw UsageError(fmt::format("unknown hub '{}' (user, authorization, chat, updates)", text));
}

// The comparison is exact, so "On" or "1" is an error and not silently read as off.
bool ParseSwitch(const std::string& text) {
    if (text == "on" || text == "true") {
        return true;
    }
    if (text == "off" || text == "false") {
        return false;
    }
    throw UsageError(fmt::format("expected on or off, not '{}'", text));
}

// `count` includes the command word: Need(words, 2, ...) asks for one argument. It must come
// before words[1] and later are indexed. Surplus words are not rejected.
void Need(const std::vector<std::string>& words, std::size_t count, const char* usage) {
    if (words.size() < count) {
        throw UsageError(fmt::format("usage: {}", usage));
    }
}

// The words from `first` on, joined by single blanks.
std::string Rest(const std::vector<std::string>& words, std::size_t first) {
    // The result is empty when `first` is past the end. Runs of blanks were lost in Tokenize, so
    // `notify a   b` sends "a b" unless the text is quoted.
    std::string text;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) {
            text += ' ';
        }
        text += words[i];
    }
    return text;
}

std::optional<std::string> OptionalRest(const std::vector<std::string>& words, std::size_t first) {
    // Keeps a missing text apart from an empty one: `close chat` gives nullopt, while `close chat
    // ""` gives an empty string.
    if (words.size() <= first) {
        return std::nullopt;
    }
    return Rest(words, first);
}

}  // namespace

std::vector<std::string> ControlConsole::Tokenize(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Tracked apart from `word`, because "" must produce an empty word although no character was
    // added.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Backslashes are handled before quotes and blanks, so they work inside and outside
        // quotes. One at the very end of the line has nothing to escape and is kept as an ordinary
        // character.
        if (c == '\\' && i + 1 < line.size()) {
            // substr shortens itself near the end of the line, so a cut-off "\x1" does not match
            // here and goes through the plain escape below, giving "x1".
            if (line.substr(i + 1, 3) == "x1e") {
                word += hubprotocol::kRecordSeparator;
                // Skips "x1e"; the loop's own increment steps over the backslash's position, four
                // characters in all.
                i += 3;
            } else {
                word += line[++i];
            }
            inWord = true;
        } else if (c == '"') {
            // A quote only switches grouping and does not end a word, so `a"b c"d` becomes "ab
            // cd". An unclosed quote reaches to the end of the line.
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is collected.
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank behind it to finish it.
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string ControlConsole::Execute(std::string_view line) {
    const auto words = Tokenize(line);
    if (words.empty()) {
        // A blank line gets an empty reply, neither "ok" nor an error.
        return {};
    }
    try {
        return Run(words);
    } catch (const UsageError& e) {
        return fmt::format("error: {}", e.what());
    }
}

// Needs at least one word, which Execute ensures. Each branch checks and converts its arguments
// and then returns, so reaching the end means that no command matched.
std::string ControlConsole::Run(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    if (command == "help") {
        return Help();
    }
    if (command == "quit" || command == "exit") {
        // Only records the wish to quit; the simulator keeps running.
        quit_ = true;
        return "ok";
    }
    if (command == "port") {
        return fmt::format("ok {}", simulator_.Port());
    }
    // Agent messages.
    if (command == "state") {
        Need(words, 2, "state <n>");
        simulator_.SetState(ParseNumber<int>(words[1], "the state"));
        return "ok";
    }
    if (command == "version") {
        Need(words, 2, "version <text>");
        simulator_.SetVersion(Rest(words, 1));
        return "ok";
    }
    if (command == "confirm") {
        Need(words, 3, "confirm <identifier> <userName> [<userMail> [<userPhone>]]");
        // The fields follow the order of SessionRequest, with the user name before the mail. Each
        // takes one word, so a name with a blank needs quotes: `confirm 7 "front desk"`.
        SessionRequest request{words[1], words[2], words.size() > 3 ? words[3] : "",
                               words.size() > 4 ? words[4] : ""};
        simulator_.RequestSessionConfirmation(request);
        // Encodes the same request that was just pushed, so the reply shows the exact text the
        // clients were sent.
        return fmt::format("ok {}", EncodeSessionRequest(request));
    }
    if (command == "notify") {
        Need(words, 2, "notify <message key>");
        simulator_.Notify(Rest(words, 1));
        return "ok";
    }
    if (command == "update") {
        simulator_.OfferUpdate();
        return "ok";
    }
    if (command == "rfb") {
        simulator_.StartRfbDaemon();
        return "ok";
    }
    if (command == "chat") {
        Need(words, 4, "chat <userId> <tenant> <message>");
        // Starts from a made-up specialist whose name is the user id, so the chat works for
        // someone who is not in the directory.
        Specialist from{words[1], ParseNumber<std::int32_t>(words[2], "the tenant"), words[1], true};
        for (const auto& known : simulator_.Specialists()) {
            // Both fields must match, as the same user name may occur in more than one tenant. A
            // match supplies the stored name in place of the bare id.
            if (known.userName == from.userName && known.tenantId == from.tenantId) {
                from = known;
            }
        }
        simulator_.SendChatMessage(from, Rest(words, 3));
        return "ok";
    }
    if (command == "chatonline") {
        Need(words, 2, "chatonline on|off");
        simulator_.SetChatOnline(ParseSwitch(words[1]));
        return "ok";
    }
    if (command == "push") {
        Need(words, 3, "push <hub> <typeCode> [<response>]");
        // Only the hub and type code are required; with three words Rest returns an empty
        // response.
        simulator_.Push(ParseHub(words[1]), ParseNumber<int>(words[2], "the type code"), Rest(words, 3));
        return "ok";
    }
    // The agent's data.
    if (command == "specialist") {
        // Four words are enough for online and offline and make words[3] available for the tenant
        // below; add checks for its fifth word itself.
        Need(words, 4,
             "specialist add <userName> <tenantId> <name> | specialist online|offline <userName> <tenantId>");
        const auto tenant = ParseNumber<std::int32_t>(words[3], "the tenant");
        if (words[1] == "add") {
            Need(words, 5, "specialist add <userName> <tenantId> <name>");
            // The name comes last and takes all remaining words, so it needs no quotes. A
            // specialist added here starts as online.
            simulator_.PutSpecialist({Rest(words, 4), tenant, words[2], true});
            return "ok";
        }
        if (words[1] == "online" || words[1] == "offline") {
            // Works on copies, so the new online flag takes effect only through PutSpecialist.
            for (auto specialist : simulator_.Specialists()) {
                if (specialist.userName == words[2] && specialist.tenantId == tenant) {
                    specialist.online = words[1] == "online";
                    simulator_.PutSpecialist(specialist);
                    return "ok";
                }
            }
            throw UsageError(fmt::format("no specialist {} in tenant {}", words[2], tenant));
        }
        throw UsageError("specialist add|online|offline ...");
    }
    if (command == "code") {
        Need(words, 4, "code <configuration code> <host URL> <group code>");
        simulator_.AddConfigurationCode(words[1], {words[2], words[3], std::nullopt});
        return "ok";
    }
    if (command == "values") {
        // One call fetches all values together, so the fields in the reply belong to the same
        // moment.
        const auto v = simulator_.Values();
        const json values{{"state", v.state},
                          {"version", v.version},
                          {"fixedPasswordConfigured", v.fixedPasswordConfigured},
                          {"confirmationRequired", v.confirmationRequired},
                          {"oneTimePasswordEnabled", v.oneTimePasswordEnabled},
                          {"hostUrl", v.hostUrl},
                          {"groupCode", v.groupCode},
                          {"chatOnline", v.chatOnline},
                          {"fullQuitRequested", v.fullQuitRequested}};
        return fmt::format("ok {}", values.dump());
    }
    if (command == "answers") {
        // The vector becomes a JSON array; without answers the reply is "ok []".
        return fmt::format("ok {}", json(simulator_.ConfirmationAnswers()).dump());
    }
    if (command == "connections") {
        std::string reply = "ok";
        // Hubs without connections are listed too, with 0. Each count is read separately, so the
        // line is not one common snapshot.
        for (const Hub hub : kAllHubs) {
            reply += fmt::format(" {}={}", HubName(hub), simulator_.ConnectionCount(hub));
        }
        return reply;
    }
    if (command == "records") {
        const std::size_t last = words.size() > 1 ? ParseNumber<std::size_t>(words[1], "the count") : 10;
        const auto records = simulator_.Records().Snapshot();
        json list = json::array();
        // Starts at the last `last` records and keeps their order: 25 records with the default 10
        // start at index 15. With 4 records the difference would wrap around, so it starts at 0.
        for (std::size_t i = records.size() > last ? records.size() - last : 0; i < records.size(); ++i) {
            list.push_back({{"hub", HubName(records[i].hub)},
                            {"connection", records[i].connection},
                            {"text", records[i].text}});
        }
        // Recorded text comes from clients and may hold invalid UTF-8, which is replaced here so
        // that dump does not throw.
        return fmt::format("ok {}", list.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    // Faults.
    if (command == "drop") {
        // Without a hub name every hub is dropped. A misspelled name is an error and does not fall
        // back to all of them.
        simulator_.DropConnections(words.size() > 1 ? std::optional<Hub>(ParseHub(words[1])) : std::nullopt);
        return "ok";
    }
    if (command == "answering") {
        Need(words, 3, "answering <hub> on|off");
        simulator_.SetAnswering(ParseHub(words[1]), ParseSwitch(words[2]));
        return "ok";
    }
    if (command == "reading") {
        Need(words, 3, "reading <hub> on|off");
        simulator_.SetReading(ParseHub(words[1]), ParseSwitch(words[2]));
        return "ok";
    }
    if (command == "delay") {
        Need(words, 3, "delay <hub> <milliseconds>");
        simulator_.SetAnswerDelay(ParseHub(words[1]),
                                  std::chrono::milliseconds(ParseNumber<long>(words[2], "the delay")));
        return "ok";
    }
    if (command == "malformed") {
        Need(words, 2, "malformed <hub>");
        simulator_.SendMalformedRecord(ParseHub(words[1]));
        return "ok";
    }
    if (command == "raw") {
        Need(words, 3, "raw <hub> <bytes>");
        // Quotes and separators must be escaped to survive Tokenize: `raw user {\"type\":6}\x1e`
        // sends {"type":6} and the record separator. No separator is added here.
        simulator_.SendRawMessage(ParseHub(words[1]), Rest(words, 2));
        return "ok";
    }
    if (command == "close") {
        Need(words, 2, "close <hub> [<error>]");
        // A missing error is passed on as nullopt. The reconnect and keep-open options stay at
        // their default of false, since the command has no words for them.
        simulator_.SendCloseRecord(ParseHub(words[1]), OptionalRest(words, 2));
        return "ok";
    }
    if (command == "oversize") {
        Need(words, 2, "oversize <hub> [<bytes>]");
        simulator_.SendOversizedMessage(ParseHub(words[1]),
                                        words.size() > 2 ? ParseNumber<std::size_t>(words[2], "the size")
                                                         : AgentSimulator::kOversizedMessageBytes);
        return "ok";
    }
    if (command == "refuse") {
        Need(words, 2, "refuse <hub> [<error>]");
        // A text must always be supplied, because nullopt means accepting handshakes again.
        simulator_.RefuseHandshakes(ParseHub(words[1]),
                                    OptionalRest(words, 2).value_or("The server refused the handshake."));
        return "ok";
    }
    if (command == "accept") {
        Need(words, 2, "accept <hub>");
        // Undoes refuse only; a closeonaccept setting stays in force.
        simulator_.RefuseHandshakes(ParseHub(words[1]), std::nullopt);
        return "ok";
    }
    if (command == "closeonaccept") {
        Need(words, 3, "closeonaccept <hub> on|off");
        simulator_.CloseOnAccept(ParseHub(words[1]), ParseSwitch(words[2]));
        return "ok";
    }
    if (command == "lose") {
        Need(words, 2, "lose <hub> [<completions>]");
        // The number replaces the hub's current one and is not added to it: `lose chat 2` followed
        // directly by `lose chat 3` leaves 3. The count for fail is set in the same way.
        simulator_.LoseCompletions(
            ParseHub(words[1]),
            words.size() > 2 ? ParseNumber<int>(words[2], "the number of completions") : 1);
        return "ok";
    }
    if (command == "fail") {
        Need(words, 2, "fail <hub> [<invocations>]");
        simulator_.FailAnswers(ParseHub(words[1]),
                               words.size() > 2 ? ParseNumber<int>(words[2], "the number of invocations") : 1,
                               "An unexpected error occurred invoking 'ProcessRequest' on the server.");
        return "ok";
    }
    if (command == "shape") {
        Need(words, 3, "shape <coalesce on|off> <split on|off>");
        // Applies to the whole server, not to one hub, and sets both switches each time.
        simulator_.SetRecordShape(ParseSwitch(words[1]), ParseSwitch(words[2]));
        return "ok";
    }
    throw UsageError(fmt::format("unknown command '{}' (try help)", command));
}

// Kept by hand and not derived from Run, so a new or changed command has to be entered in both
// places.
std::string ControlConsole::Help() {
    return R"(ok commands:
  state <n> | version <text> | confirm <id> <userName> [<mail> [<phone>]] | notify <key>
  update | rfb | chat <userId> <tenant> <message> | chatonline on|off
  push <hub> <typeCode> [<response>]
  specialist add <userName> <tenantId> <name> | specialist online|offline <userName> <tenantId>
  code <configuration code> <host URL> <group code> | values | answers | connections | records [<n>]
  drop [<hub>] | answering <hub> on|off | reading <hub> on|off | delay <hub> <ms>
  malformed <hub> | raw <hub> <bytes>
  close <hub> [<error>] | oversize <hub> [<bytes>] | refuse <hub> [<error>] | accept <hub>
  closeonaccept <hub> on|off | lose <hub> [<completions>] | fail <hub> [<invocations>]
  shape <coalesce on|off> <split on|off> | port | help | quit
hubs: user, authorization, chat, updates)";
}

}  // namespace tavero::orv::agentsim
