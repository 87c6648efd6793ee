#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::entities::chat {

// The specialist search (type code 300): 20 entries ordered by name, filtered by the typed text.
struct SpecialistSearchRequest {
    int pageSize = 20;
    std::string columnOrder = "name";
    std::string search;
};

// {"ColumnOrder", "PageSize", "Search"}.
void to_json(nlohmann::json& object, const SpecialistSearchRequest& request);

}  // namespace tavero::orv::entities::chat
