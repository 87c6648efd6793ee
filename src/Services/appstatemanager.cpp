#include "Services/appstatemanager.h"

#include <spdlog/spdlog.h>

#include "Services/chatkey.h"

using tavero::orv::entities::chat::ChatItem;
using tavero::orv::services::NormalizeChatKey;

std::shared_ptr<ChatItem> AppStateManager::GetChatItem(const std::string& userId, const std::string& tenant) {
    const std::string wantedUserId = NormalizeChatKey(userId);
    const std::string wantedTenant = NormalizeChatKey(tenant);
    for (const auto& item : chatItems) {
        if (NormalizeChatKey(item->userId) == wantedUserId &&
            NormalizeChatKey(item->tenant) == wantedTenant) {
            return item;
        }
    }
    return nullptr;
}

bool AppStateManager::AddChatItem(const ChatItem& item) {
    spdlog::info("Add chat item: {}, {}", item.userId, item.tenant);
    bool added = false;
    if (GetChatItem(item.userId, item.tenant) == nullptr) {
        chatItems.push_back(std::make_shared<ChatItem>(item));
        added = true;
    }
    spdlog::info("Add chat item result: {}", added);
    return added;
}
