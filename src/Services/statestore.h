#pragma once

#include <map>

#include "Entities/stateinfo.h"

namespace tavero::orv::services {

// The fixed catalogue of workstation states. A small value: every user builds its own.
class StateStore {
public:
    StateStore();

    // Keeps an existing entry of the same type; the new record is then dropped.
    void AddState(const entities::StateInfo& state);

    // The entry of `stateType`, or the default record (type -1, "NoServiceState") when unknown.
    entities::StateInfo GetState(int stateType) const;

private:
    std::map<int, entities::StateInfo> states_;
    entities::StateInfo defaultState_;
};

}  // namespace tavero::orv::services
