#pragma once

#include <string>
#include <string_view>

namespace tavero::orv::agentsim {

// The agent checks every value it is sent with the same rules as the workstation's own forms,
// because a client may skip its local checks. Each function returns the message key of the
// first rule that fails, or an empty string when the value passes.

// Password policy: length 12..50 bytes, an upper-case letter, a lower-case letter, a digit,
// a byte that is neither letter nor digit, and no white space at either end.
std::string CheckFixedPassword(std::string_view password);

// Host URL rule: 6..128 bytes and an http(s) URL with a dotted host name, localhost or a
// dotted-quad address, an optional port, path, query and fragment.
std::string CheckHostUrl(std::string_view url);

}  // namespace tavero::orv::agentsim
