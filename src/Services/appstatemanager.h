#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Entities/Chat/chatitem.h"

// The plain holder of the run's conversations, in the order they were added. Items are never
// removed or replaced; a returned pointer shares the stored item.
class AppStateManager {
public:
    // The first item whose (userId, tenant) matches under NormalizeChatKey, or null.
    std::shared_ptr<tavero::orv::entities::chat::ChatItem> GetChatItem(const std::string& userId,
                                                                       const std::string& tenant);

    // Appends a copy unless an item with the same key exists (then nothing changes). True when added.
    bool AddChatItem(const tavero::orv::entities::chat::ChatItem& item);

    std::vector<std::shared_ptr<tavero::orv::entities::chat::ChatItem>> chatItems;

private:
    // The items by their normalised key, so that a look-up does not walk every conversation; it
    // covers the first `indexed_` items (an item appended to chatItems by hand is found by a walk
    // and then indexed).
    std::unordered_map<std::string, std::shared_ptr<tavero::orv::entities::chat::ChatItem>> index_;
    std::size_t indexed_ = 0;
};
