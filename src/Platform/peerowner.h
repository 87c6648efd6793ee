#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Who owns the other end of a TCP connection on this machine. Free of the toolkit, so that the
// agent link (which has no toolkit) can ask before it sends anything. The system-specific part is
// reading the kernel's socket tables: the files under /proc/net on Linux, the TCP control-block
// list of the sysctl interface on macOS (the one netstat reads without privileges).
namespace tavero::orv::platform {

// One end of a TCP connection. An IPv4 address is kept in its IPv4-mapped IPv6 form
// (::ffff:a.b.c.d), so that a connection seen through the IPv4 table and a dual-stack listener
// seen through the IPv6 table compare alike.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    friend bool operator==(const TcpEndpoint&, const TcpEndpoint&) = default;
};

// A connected socket as this process sees it.
struct TcpConnection {
    TcpEndpoint local;
    TcpEndpoint remote;
};

// What the tables say about the program at the other end of one connection.
struct TcpPeerOwners {
    // The user of the socket that accepted this very connection (its local end is our remote end
    // and the other way round), when the tables show it with a trustworthy owner.
    std::optional<std::uint32_t> accepting;
    // The users of the listening sockets that could have accepted it: on the remote port, bound to
    // the remote address or to every address. Used when the accepted socket is not (yet) shown.
    std::vector<std::uint32_t> listening;
};

// The user that owns the other end of the connected TCP socket `descriptor`. Empty when it cannot
// be told: the socket is not a connected TCP socket, or the tables do not show the other end.
std::optional<std::uint32_t> TcpPeerOwner(int descriptor);

// The lowest user id of a person's account: below it are the system accounts (root included),
// which only an administrator can create. 1000 on Linux, 501 on macOS.
std::uint32_t FirstHumanUserId();
// The unprivileged "nobody" account (65534 on Linux, -2 on macOS).
std::uint32_t NobodyUserId();

// Whether a program of `owner` may hear what a program of `ownUser` sends: root, the same user,
// or a system account; never "nobody" and never another person's account.
bool IsTrustedPeerOwner(std::uint32_t owner, std::uint32_t ownUser);

// The owner that counts for `owners`: the accepting socket's when known; else, of the listening
// sockets, one that `ownUser` may not trust if there is one, otherwise the first. Empty when the
// tables showed neither.
std::optional<std::uint32_t> ChoosePeerOwner(const TcpPeerOwners& owners, std::uint32_t ownUser);

// The local and remote ends of the connected socket `descriptor`; empty for anything but a
// connected IPv4 or IPv6 socket.
std::optional<TcpConnection> ConnectionOf(int descriptor);

// Readers of the kernel's tables. Written without the system's headers, so that each is compiled
// and tested on every system; only the reading of the table itself is system-specific.

// One line of /proc/net/tcp or /proc/net/tcp6 ("sl local_address rem_address st ... uid timeout
// inode ..."); the heading and lines that cannot be read are skipped.
void CollectPeerOwnersFromProcNetTcpLine(std::string_view line, const TcpConnection& connection,
                                         TcpPeerOwners& owners);

// The records of the sysctl "net.inet.tcp.pcblist_n" as macOS returns them: a generation record,
// then for every TCP control block a run of records (control block, socket, buffers, statistics,
// TCP state), each starting with its length and kind and padded to 8 bytes, and a closing
// generation record. Records shorter than the fields read are skipped; nothing is read past
// `size`.
void CollectPeerOwnersFromTcpControlBlocks(const unsigned char* data, std::size_t size,
                                           const TcpConnection& connection, TcpPeerOwners& owners);

}  // namespace tavero::orv::platform
