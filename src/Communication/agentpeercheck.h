#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>

namespace tavero::orv::communication {

// Before the first byte goes out on a new connection to the agent port: whether the program that
// holds that port may hear this user. The port is unprivileged, so while the agent is absent (as
// at login) any local user can listen on it and would otherwise receive passwords, configuration
// codes and session consent. Trusted are root, this program's own user and system accounts
// (which only an administrator creates); never "nobody" or another person's account, and never
// an owner the kernel's tables do not show.
//
// No error: go on. Otherwise access_denied, and the caller closes the connection unused. The
// refusal is logged once per streak: again only when the owner changes or after a trusted owner
// was seen on that port. Thread-safe.
boost::system::error_code CheckAgentPeer(int descriptor);

// How the owner of a connection's other end is found; the platform's socket tables unless a test
// installed another (an empty function restores them).
using PeerOwnerLookup = std::optional<std::uint32_t> (*)(int descriptor);
void SetPeerOwnerLookup(PeerOwnerLookup lookup);

}  // namespace tavero::orv::communication
