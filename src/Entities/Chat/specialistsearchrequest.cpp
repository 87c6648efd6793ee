/*
 * Writes the search request as a JSON object, replacing whatever the target held; nlohmann::json
 * finds to_json by argument-dependent lookup.
 */
#include "Entities/Chat/specialistsearchrequest.h"

namespace tavero::orv::entities::chat {

void to_json(nlohmann::json& object, const SpecialistSearchRequest& request) {
    object = nlohmann::json::object();
    object["PageSize"] = request.pageSize;
    object["ColumnOrder"] = request.columnOrder;
    object["Search"] = request.search;
}

}  // namespace tavero::orv::entities::chat
