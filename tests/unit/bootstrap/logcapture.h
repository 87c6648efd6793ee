#pragma once

#include "fakes/logcapture.h"

using tavero::orv::testing::LogCapture;
