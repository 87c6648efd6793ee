#pragma once

#include <QtCore/qtestsupport_core.h>

// Processes events until `done()` holds or `timeoutMs` has passed; returns whether it held. The
// tests' one wait on the event loop: the toolkit's own, with the tests' longer default bound.
template <typename Predicate>
bool WaitFor(Predicate done, int timeoutMs = 10000) {
    return QTest::qWaitFor(done, timeoutMs);
}
