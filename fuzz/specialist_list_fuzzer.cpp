// The specialist list the agent pushes (message 400): read into UserChat entries and handed to the
// completer's model.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Entities/Chat/specialistlist.h"
#include "Views/Chat/specialistmodel.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::specialist_list {

using nlohmann::json;
using tavero::orv::entities::chat::ParseSpecialistList;
using tavero::orv::entities::chat::UserChat;

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<UserChat> entries;
    try {
        entries = ParseSpecialistList(text);
    } catch (const json::exception&) {
        return 0;  // the window logs it and keeps its previous list
    }

    // Every entry read is one of the list, in its order, with its three members.
    const json list = json::parse(text);
    const json& content = list.at("content");
    ORV_FUZZ_CHECK(content.is_array() && content.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ORV_FUZZ_CHECK(content[i].at("Name") == entries[i].name);
        ORV_FUZZ_CHECK(content[i].at("UserName") == entries[i].userName);
        // The tenant is the number sent (a fraction truncated), never another one.
        const json& tenant = content[i].at("TenantId");
        if (tenant.is_boolean()) {
            ORV_FUZZ_CHECK(entries[i].tenantId == (tenant.get<bool>() ? 1 : 0));
        } else if (tenant.is_number_float()) {
            ORV_FUZZ_CHECK(std::trunc(tenant.get<double>()) == static_cast<double>(entries[i].tenantId));
        } else {
            ORV_FUZZ_CHECK(tenant.is_number_integer() && tenant == entries[i].tenantId);
        }
    }

    SpecialistModel model;
    model.populate(entries);
    ORV_FUZZ_CHECK(model.rowCount() == static_cast<int>(entries.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariant shown = model.data(model.index(row), Qt::DisplayRole);
        ORV_FUZZ_CHECK(shown.toString().toStdString() == entries[static_cast<std::size_t>(row)].name);
        ORV_FUZZ_CHECK(model.getData(row).userName == entries[static_cast<std::size_t>(row)].userName);
    }
    ORV_FUZZ_CHECK(!model.data(model.index(model.rowCount()), Qt::DisplayRole).isValid());
    return 0;
}

}  // namespace orv_fuzz::specialist_list
