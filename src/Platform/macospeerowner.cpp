// The owner of a TCP peer on macOS: the kernel's list of TCP control blocks with their sockets
// (sysctl "net.inet.tcp.pcblist_n"), which netstat reads without privileges. Each socket record
// carries the user that owns the socket.
#include <sys/sysctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/peerowner.h"

namespace tavero::orv::platform {

namespace {

constexpr const char* kTcpControlBlocks = "net.inet.tcp.pcblist_n";
// A few hundred bytes per connection; the bound only keeps a broken answer from taking memory.
constexpr std::size_t kMaxTableBytes = std::size_t{64} * 1024 * 1024;
// The list can grow between asking for its size and reading it; then the read is tried again.
constexpr int kReadAttempts = 4;

}  // namespace

std::uint32_t FirstHumanUserId() {
    return 501;
}

std::uint32_t NobodyUserId() {
    return 4294967294U;  // -2
}

std::optional<std::uint32_t> TcpPeerOwner(int descriptor) {
    const auto connection = ConnectionOf(descriptor);
    if (!connection) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        std::size_t size = 0;
        if (::sysctlbyname(kTcpControlBlocks, nullptr, &size, nullptr, 0) != 0) {
            return std::nullopt;
        }
        size += size / 4 + 16 * 1024;
        if (size > kMaxTableBytes) {
            return std::nullopt;
        }
        std::vector<unsigned char> table(size);
        if (::sysctlbyname(kTcpControlBlocks, table.data(), &size, nullptr, 0) == 0) {
            TcpPeerOwners owners;
            CollectPeerOwnersFromTcpControlBlocks(table.data(), size, *connection, owners);
            return ChoosePeerOwner(owners, ::geteuid());
        }
        if (errno != ENOMEM) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace tavero::orv::platform
