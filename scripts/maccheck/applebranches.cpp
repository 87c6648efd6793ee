// Apple branches that leave no symbol in an object file, asserted where they are compiled for macOS.
#include <QtGlobal>

#include "applicationbootstrap.h"

#if !defined(Q_OS_MACOS)
#error "the toolkit does not see a macOS target"
#endif

static_assert(tavero::orv::kUsesBundledPlugins, "the macOS branch of applicationbootstrap.h was dropped");
