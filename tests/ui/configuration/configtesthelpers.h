#pragma once

#include <QApplication>

#include "fakes/freeport.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/waitfor.h"

namespace configtest {

using ::ScopedAgentTimeouts;
using ::UnusedLoopbackPort;
using ::WaitFor;

}  // namespace configtest
