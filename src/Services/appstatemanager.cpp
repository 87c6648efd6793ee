/*
 * Finds conversations by user and tenant through an index built lazily from the list; adding runs
 * the same look-up first, so a duplicate is refused.
 */
#include "Services/appstatemanager.h"

#include <spdlog/spdlog.h>

#include "Services/chatkey.h"

using tavero::orv::entities::chat::ChatItem;
using tavero::orv::services::NormalizeChatKey;

namespace {

// The length prefix keeps apart pairs that join to the same text: "ab" with "c" gives "2:abc", "a"
// with "bc" gives "1:abc".
std::string KeyOf(const std::string& normalizedUserId, const std::string& normalizedTenant) {
    return std::to_string(normalizedUserId.size()) + ':' + normalizedUserId + normalizedTenant;
}

}  // namespace

std::shared_ptr<ChatItem> AppStateManager::GetChatItem(const std::string& userId, const std::string& tenant) {
    const std::string wantedUserId = NormalizeChatKey(userId);
    const std::string wantedTenant = NormalizeChatKey(tenant);
    // Items appended since the last look-up join the index first; the first of equal keys wins.
    for (; indexed_ < chatItems.size(); ++indexed_) {
        const auto& item = chatItems[indexed_];
        // The key is computed once, so later changes to an item's userId or tenant do not move it
        // in the index.
        index_.emplace(KeyOf(NormalizeChatKey(item->userId), NormalizeChatKey(item->tenant)), item);
    }
    const auto found = index_.find(KeyOf(wantedUserId, wantedTenant));
    return found == index_.end() ? nullptr : found->second;
}

bool AppStateManager::AddChatItem(const ChatItem& item) {
    spdlog::info("Add chat item: {}, {}", item.userId, item.tenant);
    bool added = false;
    if (GetChatItem(item.userId, item.tenant) == nullptr) {
        // The look-up above left indexed_ at the old size, so the next one indexes this item.
        chatItems.push_back(std::make_shared<ChatItem>(item));
        added = true;
    }
    spdlog::info("Add chat item result: {}", added);
    return added;
}
