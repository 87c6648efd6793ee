/*
 * Decides whether a fresh connection may be used by finding the user that owns its other end,
 * through an installed lookup or the platform's own. An unknown owner is refused like an untrusted
 * one. Refusals are remembered per port under a mutex, while the lookup itself runs before the
 * lock is taken.
 */
#include "Communication/agentpeercheck.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <map>
#include <mutex>

#include "Platform/peerowner.h"

namespace tavero::orv::communication {

namespace {

std::atomic<PeerOwnerLookup> gLookup{nullptr};

// The owner already reported per agent port (empty optional: an unknown owner), for one line per
// streak rather than one per attempt of every hub.
std::mutex gReportedMutex;
std::map<std::uint16_t, std::optional<std::uint32_t>> gReported;

// Gives 0 when the connection cannot be read, so all such refusals share one entry in the map.
std::uint16_t RemotePort(int descriptor) {
    const auto connection = platform::ConnectionOf(descriptor);
    return connection ? connection->remote.port : 0;
}

}  // namespace

void SetPeerOwnerLookup(PeerOwnerLookup lookup) {
    gLookup.store(lookup);
}

boost::system::error_code CheckAgentPeer(int descriptor) {
    const PeerOwnerLookup lookup = gLookup.load();
    const std::optional<std::uint32_t> owner =
        lookup != nullptr ? lookup(descriptor) : platform::TcpPeerOwner(descriptor);
    const std::uint16_t port = RemotePort(descriptor);

    std::lock_guard lock(gReportedMutex);
    if (owner && platform::IsTrustedPeerOwner(*owner, ::geteuid())) {
        // Forgetting the port ends the streak, so a later refusal is logged even for the same
        // owner.
        gReported.erase(port);
        return {};
    }
    const auto reported = gReported.find(port);
    // find rather than operator[], which would insert an empty optional and make a first unknown
    // owner look already reported.
    if (reported == gReported.end() || reported->second != owner) {
        gReported[port] = owner;
        if (owner) {
            spdlog::warn("The agent port {} is held by a program of user {}: not connecting", port, *owner);
        } else {
            spdlog::warn("The agent port {} is held by a program of an unknown user: not connecting", port);
        }
    }
    return boost::asio::error::access_denied;
}

}  // namespace tavero::orv::communication
