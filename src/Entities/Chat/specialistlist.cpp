/*
 * Parses the agent's text and converts the elements of "content" in order through UserChat's
 * from_json; one bad element throws, so the caller gets the whole list or none.
 */
#include "Entities/Chat/specialistlist.h"

#include <nlohmann/json.hpp>

#include "Communication/hubrecord.h"

namespace tavero::orv::entities::chat {

namespace communication = tavero::orv::communication;

std::vector<UserChat> ParseSpecialistList(const std::string& response) {
    const nlohmann::json list = communication::ParseAgentJson(response);
    const nlohmann::json& content = list.at("content");
    // Iterating a JSON object visits its member values, so without this check an object would be
    // read as a list.
    if (!content.is_array()) {
        throw nlohmann::json::type_error::create(302, "\"content\" is not an array", &content);
    }
    std::vector<UserChat> entries;
    entries.reserve(content.size());
    for (const nlohmann::json& element : content) {
        entries.push_back(element.get<UserChat>());
    }
    return entries;
}

}  // namespace tavero::orv::entities::chat
