#pragma once

namespace tavero::orv {

// Gives the application object the build's version (what the about box of the platform shows and
// what the permissions guidance compares and stores) and logs it once.
void ConfigureApplicationVersion();

}  // namespace tavero::orv
