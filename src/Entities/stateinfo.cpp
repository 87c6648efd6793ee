/*
 * Keeps a badge's state number, text key and colours as given, and registers the type with Qt so
 * that queued signals can copy it between threads.
 */
#include "Entities/stateinfo.h"

namespace tavero::orv::entities {

StateInfo::StateInfo(int stateType, const std::string& text, const std::string& backgroundColor,
                     const std::string& foregroundColor)
    : stateType_(stateType),
      text_(text),
      backgroundColor_(backgroundColor),
      foregroundColor_(foregroundColor) {}

void RegisterStateInfoMetaType() {
    qRegisterMetaType<StateInfo>("tavero::orv::entities::StateInfo");
}

}  // namespace tavero::orv::entities
