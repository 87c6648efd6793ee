#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavero::orv::agentsim {

// One support specialist the chat hub knows. A conversation is keyed by (userName, tenantId).
struct Specialist {
    std::string name;  // display name, searched by the specialist search
    std::int32_t tenantId = 0;
    std::string userName;  // user identifier
    bool online = true;    // an offline specialist refuses messages
};

// The agent's directory of specialists behind the chat hub's search (type code 300).
class SpecialistDirectory {
public:
    // A small fixed team, enough for searches with several, one and no hits.
    static SpecialistDirectory WithDefaultTeam();

    // Adds or replaces (same userName and tenant) a specialist.
    void Put(Specialist specialist);
    bool SetOnline(const std::string& userName, std::int32_t tenantId, bool online);
    const std::vector<Specialist>& All() const { return specialists_; }

    // The specialist behind a conversation key as the workstation sends it (tenant as text).
    std::optional<Specialist> Find(const std::string& userId, const std::string& tenant) const;

    // The list pushed as type code 400: {"content":[{"Name","TenantId","UserName"}...], ...},
    // the names containing `search` (ASCII case-insensitive), sorted by `columnOrder` ("name"
    // or "userName"; anything else sorts by name), at most `pageSize` entries.
    nlohmann::json Search(const std::string& search, const std::string& columnOrder, int pageSize) const;

private:
    std::vector<Specialist> specialists_;
};

}  // namespace tavero::orv::agentsim
