/*
 * Fills a map keyed by state type and answers lookups by value, with a copied default for unknown
 * types.
 */
#include "Services/statestore.h"

namespace tavero::orv::services {

using entities::StateInfo;

StateStore::StateStore() {
    AddState(StateInfo(-1, "NoServiceState", "#33EB5976", "#EB5976"));
    AddState(StateInfo(0, "OfflineState", "#33CCCCCC", "#B3B3B3"));
    AddState(StateInfo(1, "OnlineState", "#333ED8AF", "#3ED8AF"));
    AddState(StateInfo(4, "NoSupportGroupState", "#33FFA366", "#FFA366"));
    // Needs the -1 entry added above; at() would throw without it.
    defaultState_ = states_.at(-1);
}

void StateStore::AddState(const StateInfo& state) {
    states_.emplace(state.StateType(), state);
}

StateInfo StateStore::GetState(int stateType) const {
    // For type 2 this lands on 4, hence the equality check.
    const auto found = states_.lower_bound(stateType);
    if (found != states_.end() && found->first == stateType) {
        return found->second;
    }
    return defaultState_;
}

}  // namespace tavero::orv::services
