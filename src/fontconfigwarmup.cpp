#include "fontconfigwarmup.h"

#if defined(ORV_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace tavero::orv {

FontConfigurationWarmUp::FontConfigurationWarmUp() {
#if defined(ORV_HAVE_FONTCONFIG)
    // fontconfig keeps one current configuration for the process and builds it for whichever
    // thread needs it first (two threads asking at once each build one; the first is kept).
    thread_ = std::thread([] { FcInit(); });
#endif
}

FontConfigurationWarmUp::~FontConfigurationWarmUp() {
    Finish();
}

void FontConfigurationWarmUp::Finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace tavero::orv
