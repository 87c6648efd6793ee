/*
 * Keeps the specialists in one vector, in the order they were added, and runs lookups and searches
 * over it by linear scan. Put lets each exact pair of user name and tenant appear only once, and
 * SetOnline relies on that when it stops at the first match. Find and Search compare through
 * AsciiLower instead, so they ignore ASCII case, and both hand out copies that later changes to
 * the directory do not touch.
 */
#include "specialistdirectory.h"

#include <algorithm>
#include <cctype>

namespace tavero::orv::agentsim {
namespace {

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole. The unsigned char
// parameter keeps negative values away from std::tolower.
std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return text;
}

constexpr int kDefaultPageSize = 20;
constexpr int kLargestPageSize = 100;

}  // namespace

SpecialistDirectory SpecialistDirectory::WithDefaultTeam() {
    SpecialistDirectory directory;
    directory.Put({"Ana Lima", 1, "alima", true});
    directory.Put({"Bruno Costa", 1, "bcosta", true});
    directory.Put({"Carla Mendes", 2, "cmendes", true});
    directory.Put({"Der Irada", 3, "aperez", true});
    directory.Put({"Elena Ruiz", 2, "eruiz", true});
    directory.Put({"Fabio Neri", 4, "fneri", false});
    return directory;
}

void SpecialistDirectory::Put(Specialist specialist) {
    const auto same = std::find_if(specialists_.begin(), specialists_.end(), [&](const Specialist& s) {
        return s.userName == specialist.userName && s.tenantId == specialist.tenantId;
    });
    if (same != specialists_.end()) {
        *same = std::move(specialist);
    } else {
        specialists_.push_back(std::move(specialist));
    }
}

bool SpecialistDirectory::SetOnline(const std::string& userName, std::int32_t tenantId, bool online) {
    for (auto& specialist : specialists_) {
        if (specialist.userName == userName && specialist.tenantId == tenantId) {
            specialist.online = online;
            return true;
        }
    }
    return false;
}

std::optional<Specialist> SpecialistDirectory::Find(const std::string& userId,
                                                    const std::string& tenant) const {
    // The tenant is compared as decimal text, so "01" does not match tenant 1. If two user names
    // in a tenant differ only in case, the one added first wins.
    for (const auto& specialist : specialists_) {
        if (AsciiLower(specialist.userName) == AsciiLower(userId) &&
            std::to_string(specialist.tenantId) == tenant) {
            return specialist;
        }
    }
    return std::nullopt;
}

nlohmann::json SpecialistDirectory::Search(const std::string& search, const std::string& columnOrder,
                                           int pageSize) const {
    // A page size of 0 becomes 20 and 500 becomes 100; the reply reports the adjusted value.
    if (pageSize <= 0) {
        pageSize = kDefaultPageSize;
    }
    pageSize = std::min(pageSize, kLargestPageSize);
    const std::string needle = AsciiLower(search);
    std::vector<Specialist> hits;
    // An empty needle is found at position 0 of every name, so an empty search lists everyone,
    // offline specialists included.
    std::copy_if(specialists_.begin(), specialists_.end(), std::back_inserter(hits),
                 [&](const Specialist& s) { return AsciiLower(s.name).find(needle) != std::string::npos; });
    const bool byUserName = columnOrder == "userName";
    std::stable_sort(hits.begin(), hits.end(), [&](const Specialist& a, const Specialist& b) {
        return byUserName ? AsciiLower(a.userName) < AsciiLower(b.userName)
                          : AsciiLower(a.name) < AsciiLower(b.name);
    });
    // Counted before the cut: in the default team "na" with page size 1 matches Ana Lima and Elena
    // Ruiz, returns only Ana Lima and reports 2.
    const auto total = hits.size();
    if (hits.size() > static_cast<std::size_t>(pageSize)) {
        hits.resize(static_cast<std::size_t>(pageSize));
    }
    nlohmann::json content = nlohmann::json::array();
    for (const auto& s : hits) {
        content.push_back({{"Name", s.name}, {"TenantId", s.tenantId}, {"UserName", s.userName}});
    }
    return {{"content", std::move(content)}, {"pageSize", pageSize}, {"totalElements", total}};
}

}  // namespace tavero::orv::agentsim
