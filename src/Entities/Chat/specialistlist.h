#pragma once

#include <string>
#include <vector>

#include "Entities/Chat/userchat.h"

namespace tavero::orv::entities::chat {

// Reads the specialist list the agent pushes (the response of message 400): a JSON object whose
// "content" is an array of UserChat entries, in the order received; other members are ignored.
// Throws the JSON library's error when the text is not JSON, "content" is missing or not an
// array, or an entry cannot be read.
std::vector<UserChat> ParseSpecialistList(const std::string& response);

}  // namespace tavero::orv::entities::chat
