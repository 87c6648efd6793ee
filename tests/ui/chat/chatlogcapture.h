#pragma once

#include "fakes/logcapture.h"

// Collects the default logger's lines ("<level> <message>") while a test runs; safe to read while
// worker threads still log.
using ChatLogCapture = tavero::orv::testing::LogCapture;
