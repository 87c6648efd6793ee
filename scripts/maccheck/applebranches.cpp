// Apple branches that leave no symbol in an object file, asserted where they are compiled for macOS.
#include <QtGlobal>

#include "applicationbootstrap.h"

#if !defined(Q_OS_MACOS)
#error "the toolkit does not see a macOS target"
#endif

static_assert(tavero::orv::kUsesBundledPlugins, "the macOS branch of applicationbootstrap.h was dropped");

// The agent link keeps a vanished peer from raising SIGPIPE through a socket option where send()
// has no MSG_NOSIGNAL, as on macOS.
#include <sys/socket.h>
#if !defined(MSG_NOSIGNAL) && !defined(SO_NOSIGPIPE)
#error "neither MSG_NOSIGNAL nor SO_NOSIGPIPE: a vanished agent would end the program with SIGPIPE"
#endif
