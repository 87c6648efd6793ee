#pragma once

#include <QString>

namespace tavero::orv {

// The agent port from the environment variable's text; 5050 unless it is a decimal integer in 1..65535.
int ResolveAgentPort(const QString& value);

}  // namespace tavero::orv
