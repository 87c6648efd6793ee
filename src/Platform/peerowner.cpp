#include "Platform/peerowner.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tavero::orv::platform {

namespace {

// Socket states as /proc/net/tcp prints them.
constexpr unsigned kProcEstablished = 0x01;
constexpr unsigned kProcCloseWait = 0x08;
constexpr unsigned kProcListen = 0x0A;

// The records of the TCP control-block list (all fields in the host's byte order except ports,
// which are in network order as in the control block itself).
constexpr std::size_t kRecordHeadBytes = 8;         // length (4 bytes), kind (4 bytes)
constexpr std::size_t kGenerationRecordBytes = 24;  // the first and the closing record
constexpr std::uint32_t kSocketRecord = 0x001;
constexpr std::uint32_t kControlBlockRecord = 0x010;
// Control-block record: foreign and local port, the IP version flags, the foreign and local
// address (16 bytes each; an IPv4 address in their last 4 bytes).
constexpr std::size_t kForeignPortAt = 16;
constexpr std::size_t kLocalPortAt = 18;
constexpr std::size_t kVersionFlagsAt = 44;
constexpr std::size_t kForeignAddressAt = 48;
constexpr std::size_t kLocalAddressAt = 64;
constexpr std::size_t kControlBlockRecordBytes = 80;
constexpr std::uint8_t kIpv4Flag = 0x1;
// Socket record: the owning user.
constexpr std::size_t kSocketOwnerAt = 64;
constexpr std::size_t kSocketRecordBytes = 68;

// A sane bound on the listeners worth remembering (a group sharing one port is a handful).
constexpr std::size_t kMaxListeners = 64;

std::array<std::uint8_t, 16> MappedIpv4(const std::uint8_t* bytes) {
    std::array<std::uint8_t, 16> address{};
    address[10] = 0xff;
    address[11] = 0xff;
    std::memcpy(address.data() + 12, bytes, 4);
    return address;
}

bool IsUnspecified(const std::array<std::uint8_t, 16>& address) {
    static const std::array<std::uint8_t, 16> kAny{};
    static const std::array<std::uint8_t, 16> kAnyIpv4 = [] {
        const std::uint8_t zero[4] = {0, 0, 0, 0};
        return MappedIpv4(zero);
    }();
    return address == kAny || address == kAnyIpv4;
}

// The connection as the accepting or listening socket would see it, and what it tells.
void Consider(const TcpEndpoint& local, const TcpEndpoint& remote, bool listening, std::uint32_t owner,
              const TcpConnection& connection, TcpPeerOwners& owners) {
    if (listening) {
        if (local.port == connection.remote.port &&
            (local.address == connection.remote.address || IsUnspecified(local.address)) &&
            owners.listening.size() < kMaxListeners) {
            owners.listening.push_back(owner);
        }
        return;
    }
    if (local == connection.remote && remote == connection.local) {
        owners.accepting = owner;
    }
}

template <typename Number>
bool ParseNumber(std::string_view text, int base, Number& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" or the IPv6 form with 32 hex digits: 32-bit words printed in the host's byte
// order, the port in plain hex.
bool ParseProcEndpoint(std::string_view text, TcpEndpoint& endpoint) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view address = text.substr(0, colon);
    if (!ParseNumber(text.substr(colon + 1), 16, endpoint.port)) {
        return false;
    }
    if (address.size() != 8 && address.size() != 32) {
        return false;
    }
    std::uint8_t bytes[16] = {};
    for (std::size_t word = 0; word * 8 < address.size(); ++word) {
        std::uint32_t value = 0;
        if (!ParseNumber(address.substr(word * 8, 8), 16, value)) {
            return false;
        }
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (address.size() == 8) {
        endpoint.address = MappedIpv4(bytes);
    } else {
        std::memcpy(endpoint.address.data(), bytes, 16);
    }
    return true;
}

std::uint32_t Read32(const unsigned char* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

std::uint16_t ReadNetworkPort(const unsigned char* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::array<std::uint8_t, 16> ReadControlBlockAddress(const unsigned char* at, bool ipv4) {
    if (ipv4) {
        return MappedIpv4(at + 12);
    }
    std::array<std::uint8_t, 16> address{};
    std::memcpy(address.data(), at, 16);
    return address;
}

std::optional<TcpEndpoint> EndpointOf(const sockaddr_storage& storage) {
    TcpEndpoint endpoint;
    if (storage.ss_family == AF_INET) {
        sockaddr_in address{};
        std::memcpy(&address, &storage, sizeof address);
        endpoint.address = MappedIpv4(reinterpret_cast<const std::uint8_t*>(&address.sin_addr));
        endpoint.port = ntohs(address.sin_port);
        return endpoint;
    }
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 address{};
        std::memcpy(&address, &storage, sizeof address);
        std::memcpy(endpoint.address.data(), &address.sin6_addr, 16);
        endpoint.port = ntohs(address.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

}  // namespace

bool IsTrustedPeerOwner(std::uint32_t owner, std::uint32_t ownUser) {
    if (owner == NobodyUserId()) {
        return false;
    }
    return owner == 0 || owner == ownUser || owner < FirstHumanUserId();
}

std::optional<std::uint32_t> ChoosePeerOwner(const TcpPeerOwners& owners, std::uint32_t ownUser) {
    if (owners.accepting) {
        return owners.accepting;
    }
    if (owners.listening.empty()) {
        return std::nullopt;
    }
    const auto untrusted =
        std::find_if(owners.listening.begin(), owners.listening.end(),
                     [ownUser](std::uint32_t owner) { return !IsTrustedPeerOwner(owner, ownUser); });
    return untrusted != owners.listening.end() ? *untrusted : owners.listening.front();
}

std::optional<TcpConnection> ConnectionOf(int descriptor) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) {
        return std::nullopt;
    }
    const auto localEnd = EndpointOf(local);
    const auto remoteEnd = EndpointOf(remote);
    if (!localEnd || !remoteEnd) {
        return std::nullopt;
    }
    return TcpConnection{*localEnd, *remoteEnd};
}

void CollectPeerOwnersFromProcNetTcpLine(std::string_view line, const TcpConnection& connection,
                                         TcpPeerOwners& owners) {
    // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout, inode
    constexpr std::size_t kFields = 10;
    std::string_view fields[kFields];
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < kFields) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        const auto end = std::min(line.find(' ', at), line.size());
        fields[count++] = line.substr(at, end - at);
        at = end;
    }
    TcpEndpoint local;
    TcpEndpoint remote;
    unsigned state = 0;
    std::uint32_t owner = 0;
    std::uint64_t inode = 0;
    if (count < kFields || !ParseProcEndpoint(fields[1], local) || !ParseProcEndpoint(fields[2], remote) ||
        !ParseNumber(fields[3], 16, state) || !ParseNumber(fields[7], 10, owner) ||
        !ParseNumber(fields[9], 10, inode)) {
        return;
    }
    if (state == kProcListen) {
        Consider(local, remote, true, owner, connection, owners);
        return;
    }
    // An accepted socket that no file refers to yet shows root as its owner on some kernels: its
    // uid column only counts once a program holds it; until then the listener's owner does.
    if ((state == kProcEstablished || state == kProcCloseWait) && inode != 0) {
        Consider(local, remote, false, owner, connection, owners);
    }
}

void CollectPeerOwnersFromTcpControlBlocks(const unsigned char* data, std::size_t size,
                                           const TcpConnection& connection, TcpPeerOwners& owners) {
    if (data == nullptr || size < kRecordHeadBytes) {
        return;
    }
    const std::uint32_t headLength = Read32(data);
    if (headLength < kRecordHeadBytes) {
        return;
    }
    std::size_t offset = (static_cast<std::size_t>(headLength) + 7) & ~std::size_t{7};
    std::optional<TcpConnection> block;  // the ends of the control block whose socket comes next
    bool blockListening = false;
    while (offset <= size && size - offset >= kRecordHeadBytes) {
        const unsigned char* record = data + offset;
        const std::size_t length = Read32(record);
        const std::uint32_t kind = Read32(record + 4);
        if (length <= kGenerationRecordBytes || length > size - offset) {
            break;  // the closing record, or a record cut short
        }
        if (kind == kControlBlockRecord) {
            block.reset();
            if (length >= kControlBlockRecordBytes) {
                const bool ipv4 = (record[kVersionFlagsAt] & kIpv4Flag) != 0;
                TcpConnection ends;
                ends.local.address = ReadControlBlockAddress(record + kLocalAddressAt, ipv4);
                ends.local.port = ReadNetworkPort(record + kLocalPortAt);
                ends.remote.address = ReadControlBlockAddress(record + kForeignAddressAt, ipv4);
                ends.remote.port = ReadNetworkPort(record + kForeignPortAt);
                blockListening = ends.remote.port == 0 && IsUnspecified(ends.remote.address);
                block = ends;
            }
        } else if (kind == kSocketRecord && block) {
            if (length >= kSocketRecordBytes) {
                Consider(block->local, block->remote, blockListening, Read32(record + kSocketOwnerAt),
                         connection, owners);
            }
            block.reset();
        }
        offset += (length + 7) & ~std::size_t{7};
    }
}

}  // namespace tavero::orv::platform
