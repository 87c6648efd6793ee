#pragma once

#include <QMetaType>
#include <string>

namespace tavero::orv::entities {

// One workstation state as the header badge shows it. Travels by value through queued signals
// (state messages are read on the agent connection's reader thread).
class StateInfo {
public:
    StateInfo() = default;
    StateInfo(int stateType, const std::string& text, const std::string& backgroundColor,
              const std::string& foregroundColor);

    int StateType() const { return stateType_; }
    // Translation key of the badge text (context "HeaderWidget").
    std::string Text() const { return text_; }
    // #AARRGGBB fill of the badge.
    std::string BackgroundColor() const { return backgroundColor_; }
    // #RRGGBB border and text of the badge.
    std::string ForegroundColor() const { return foregroundColor_; }

private:
    int stateType_ = -1;
    std::string text_;
    std::string backgroundColor_;
    std::string foregroundColor_;
};

// Registers the type under its qualified name; idempotent, call before the first queued delivery.
void RegisterStateInfoMetaType();

}  // namespace tavero::orv::entities

Q_DECLARE_METATYPE(tavero::orv::entities::StateInfo)
