// The owner of a TCP peer on Linux: the socket tables under /proc/net, which every user may read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/peerowner.h"

namespace tavero::orv::platform {

namespace {

// Lines of these tables are about 150 bytes; anything far longer is not a line of them.
constexpr std::size_t kMaxLineBytes = 1024;
// The tables are made by the kernel and end; the bound only keeps a broken one from running on.
constexpr std::size_t kMaxTableBytes = std::size_t{256} * 1024 * 1024;

void CollectFromTable(const char* path, const TcpConnection& connection, TcpPeerOwners& owners) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;  // no IPv6 on this machine, for one
    }
    std::string line;
    bool skipping = false;  // inside a line over the bound
    char chunk[64 * 1024];
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                if (!skipping) {
                    CollectPeerOwnersFromProcNetTcpLine(line, connection, owners);
                }
                line.clear();
                skipping = false;
            } else if (!skipping) {
                line.push_back(chunk[i]);
                if (line.size() > kMaxLineBytes) {
                    line.clear();
                    skipping = true;
                }
            }
        }
        if (total > kMaxTableBytes) {
            break;
        }
    }
    ::close(fd);
}

}  // namespace

std::uint32_t FirstHumanUserId() {
    return 1000;
}

std::uint32_t NobodyUserId() {
    return 65534;
}

std::optional<std::uint32_t> TcpPeerOwner(int descriptor) {
    const auto connection = ConnectionOf(descriptor);
    if (!connection) {
        return std::nullopt;
    }
    TcpPeerOwners owners;
    // A dual-stack listener and what it accepted appear in the IPv6 table even for an IPv4 client.
    CollectFromTable("/proc/net/tcp", *connection, owners);
    CollectFromTable("/proc/net/tcp6", *connection, owners);
    return ChoosePeerOwner(owners, ::geteuid());
}

}  // namespace tavero::orv::platform
