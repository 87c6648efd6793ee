/*
 * Checks how the user behind the far end of a TCP connection is found and judged. Text rows in the
 * form of /proc/net/tcp(6) and a binary list in the form of the macOS control blocks are built by
 * hand and run through two collectors against one fixed connection, so both parsers are held to
 * the same result: the accepted socket's user apart from the listeners' users. Plain value tests
 * then cover the trust rule and the choice among several owners. The last test opens real sockets
 * and so depends on the tables of the running system.
 */
#include "Platform/peerowner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using tavero::orv::platform::ChoosePeerOwner;
using tavero::orv::platform::CollectPeerOwnersFromProcNetTcpLine;
using tavero::orv::platform::CollectPeerOwnersFromTcpControlBlocks;
using tavero::orv::platform::ConnectionOf;
using tavero::orv::platform::FirstHumanUserId;
using tavero::orv::platform::IsTrustedPeerOwner;
using tavero::orv::platform::NobodyUserId;
using tavero::orv::platform::TcpConnection;
using tavero::orv::platform::TcpEndpoint;
using tavero::orv::platform::TcpPeerOwner;
using tavero::orv::platform::TcpPeerOwners;

namespace {

std::array<std::uint8_t, 16> Mapped(const char* ipv4) {
    std::array<std::uint8_t, 16> address{};
    address[10] = 0xff;
    address[11] = 0xff;
    inet_pton(AF_INET, ipv4, address.data() + 12);
    return address;
}

std::array<std::uint8_t, 16> Ipv6(const char* text) {
    std::array<std::uint8_t, 16> address{};
    inet_pton(AF_INET6, text, address.data());
    return address;
}

// The program's connection 127.0.0.1:41000 -> 127.0.0.1:5050.
const TcpConnection kConnection{{Mapped("127.0.0.1"), 41000}, {Mapped("127.0.0.1"), 5050}};

// An address as the kernel prints it in /proc/net/tcp(6): 32-bit words in the host's byte order.
std::string ProcAddress(const std::uint8_t* bytes, std::size_t size, std::uint16_t port) {
    std::string text;
    // Eight hex digits and the terminating zero.
    char word[9];
    for (std::size_t at = 0; at < size; at += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + at, 4);
        std::snprintf(word, sizeof word, "%08X", value);
        text += word;
    }
    char portText[6];
    std::snprintf(portText, sizeof portText, "%04X", port);
    return text + ":" + portText;
}

// Bytes 12 to 15 of the mapped form are the bare IPv4 address, hence a single word of eight digits
// as in the IPv4 table.
std::string V4(const char* address, std::uint16_t port) {
    return ProcAddress(Mapped(address).data() + 12, 4, port);
}

// All 16 bytes go in, giving four words and 32 digits before the colon.
std::string V6(const char* address, std::uint16_t port) {
    return ProcAddress(Ipv6(address).data(), 16, port);
}

// Only the addresses, state, uid and inode vary between cases; the other columns are filler that
// keeps those fields at their places. The state is hexadecimal text: 01 is established, 06
// TIME_WAIT, 0A listening.
std::string Line(const std::string& local, const std::string& remote, const char* state, unsigned uid,
                 unsigned long inode) {
    return "   3: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " +
           std::to_string(uid) + "        0 " + std::to_string(inode) + " 1 0000000000000000 20 4 30 10 -1";
}

// One result is handed through all rows, because the collector adds to what earlier rows found
// instead of starting afresh.
TcpPeerOwners FromLines(const std::vector<std::string>& lines) {
    TcpPeerOwners owners;
    for (const auto& line : lines) {
        CollectPeerOwnersFromProcNetTcpLine(line, kConnection, owners);
    }
    return owners;
}

// The heading goes through the collector like a row, so it has to be passed over without upsetting
// the row behind it.
const char* const kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode";

// The owners that a set of rows must yield. The listening users are compared as a vector, so they
// stand in the order of their rows.
struct ProcCase {
    const char* what;
    std::vector<std::string> lines;
    std::optional<std::uint32_t> accepting;
    std::vector<std::uint32_t> listening;
};

TEST(PeerOwnerProcTableTest, FindsTheSocketThatAcceptedOrListensAndNothingElse) {
    const std::vector<ProcCase> cases{
        {"the accepted socket of this connection",
         {kHeading, Line(V4("127.0.0.1", 5050), V4("127.0.0.1", 41000), "01", 65534, 4711)},
         65534,
         {}},
        {"our own end is not the peer",
         {Line(V4("127.0.0.1", 41000), V4("127.0.0.1", 5050), "01", 0, 4712)},
         std::nullopt,
         {}},
        {"an accepted socket no program holds yet does not vouch for itself; its listener does",
         {Line(V4("127.0.0.1", 5050), V4("127.0.0.1", 41000), "01", 0, 0),
          Line(V4("127.0.0.1", 5050), V4("0.0.0.0", 0), "0A", 65534, 4713)},
         std::nullopt,
         {65534}},
        {"a connection of the same ends in TIME_WAIT is not the peer",
         {Line(V4("127.0.0.1", 5050), V4("127.0.0.1", 41000), "06", 0, 0)},
         std::nullopt,
         {}},
        {"a listener on every address, in either table",
         {Line(V4("0.0.0.0", 5050), V4("0.0.0.0", 0), "0A", 1001, 1),
          Line(V6("::", 5050), V6("::", 0), "0A", 2, 2)},
         std::nullopt,
         {1001, 2}},
        {"a dual-stack listener's accepted socket in the IPv6 table",
         {Line(V6("::ffff:127.0.0.1", 5050), V6("::ffff:127.0.0.1", 41000), "01", 2, 99)},
         2,
         {}},
        {"listeners elsewhere do not count",
         {Line(V4("127.0.0.2", 5050), V4("0.0.0.0", 0), "0A", 65534, 1),
          Line(V4("127.0.0.1", 5051), V4("0.0.0.0", 0), "0A", 65534, 2),
          Line(V6("::1", 5050), V6("::", 0), "0A", 65534, 3)},
         std::nullopt,
         {}},
        {"lines that cannot be read are skipped",
         {"", "garbage", "   1: 0100007F:13BA", "   1: 0100007F:13BA 0100007F:A028 01 x x x notanumber 0 1",
          "   1: 0100007F:XXXX 0100007F:A028 01 0:0 0:0 0 7 0 1",
          "   1: 7F:13BA 0100007F:A028 01 0:0 0:0 0 7 0 1"},
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        const TcpPeerOwners owners = FromLines(c.lines);
        EXPECT_EQ(owners.accepting, c.accepting) << c.what;
        EXPECT_EQ(owners.listening, c.listening) << c.what;
    }
}

// --- The TCP control-block list of macOS ------------------------------------------------------

// Builds the sysctl's answer record by record (host byte order, ports in network order, every
// record padded to 8 bytes).
class ControlBlockList {
public:
    // The list starts with a 24-byte head record, and Close() puts a record of the same shape at
    // the end. The first control block therefore begins at offset 24.
    ControlBlockList() { Record(0, 24); }

    // A control block with its socket and, as the kernel sends them, a buffer record behind.
    void Add(const TcpConnection& ends, bool ipv4, std::uint32_t owner) {
        // The record order matters: the owner is not in the control block but in the socket record
        // that follows it. One call adds 104 + 80 + 40 = 224 bytes once the lengths 104, 76 and 36
        // are padded.
        const std::size_t block = Record(0x010, 104);
        // The remote end comes before the local one, for the ports here as for the addresses
        // below; swapping them would turn the accepted socket into the program's own end.
        PutPort(block + 16, ends.remote.port);
        PutPort(block + 18, ends.local.port);
        bytes_[block + 44] = ipv4 ? 0x1 : 0x2;
        PutAddress(block + 48, ends.remote.address, ipv4);
        PutAddress(block + 64, ends.local.address, ipv4);
        const std::size_t socket = Record(0x001, 76);
        // The owner takes bytes 64 to 67, so a socket record must be at least 68 bytes long to
        // carry one.
        std::memcpy(&bytes_[socket + 64], &owner, 4);
        Record(0x002, 36);
    }
    void Close() { Record(0, 24); }
    std::vector<unsigned char>& Bytes() { return bytes_; }

private:
    // Appends a zero-filled record and returns its offset. An offset stays valid when the vector
    // grows, a pointer would not. The length field keeps the unpadded value while the space is
    // rounded up: 76 is stored, 80 bytes are taken, and a reader has to round in the same way to
    // reach the next record.
    std::size_t Record(std::uint32_t kind, std::uint32_t length) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + ((length + 7) & ~7U));
        std::memcpy(&bytes_[at], &length, 4);
        std::memcpy(&bytes_[at + 4], &kind, 4);
        return at;
    }
    // High byte first whatever the host: 5050 is 0x13BA and is stored as 13 BA.
    void PutPort(std::size_t at, std::uint16_t port) {
        bytes_[at] = static_cast<unsigned char>(port >> 8);
        bytes_[at + 1] = static_cast<unsigned char>(port & 0xff);
    }
    // An IPv4 address fills just the last four bytes of its 16-byte slot. The ff ff of the mapped
    // form is left out, so the family byte at offset 44 is needed to tell how the slot is to be
    // read.
    void PutAddress(std::size_t at, const std::array<std::uint8_t, 16>& address, bool ipv4) {
        if (ipv4) {
            std::memcpy(&bytes_[at + 12], address.data() + 12, 4);  // the rest stays zero
        } else {
            std::memcpy(&bytes_[at], address.data(), 16);
        }
    }
    std::vector<unsigned char> bytes_;
};

// Both ends are in mapped form, so this suits blocks added with ipv4 set; the dual-stack listener
// below is spelled out with Ipv6 instead.
TcpConnection Ends(const char* local, std::uint16_t localPort, const char* remote, std::uint16_t remotePort) {
    return {{Mapped(local), localPort}, {Mapped(remote), remotePort}};
}

// Each socket has a different owner, so a wrong match shows at once which block was taken: 0 would
// be the program's own end and 503 the listener on 127.0.0.2.
TEST(PeerOwnerControlBlockTest, FindsTheSocketThatAcceptedOrListensAndNothingElse) {
    ControlBlockList list;
    list.Add(Ends("127.0.0.1", 41000, "127.0.0.1", 5050), true, 0);     // our own end
    list.Add(Ends("0.0.0.0", 5050, "0.0.0.0", 0), true, 501);           // a listener on every address
    list.Add({{Ipv6("::"), 5050}, {Ipv6("::"), 0}}, false, 502);        // a dual-stack listener
    list.Add(Ends("127.0.0.2", 5050, "0.0.0.0", 0), true, 503);         // a listener elsewhere
    list.Add(Ends("127.0.0.1", 5050, "127.0.0.1", 41000), true, 1234);  // the accepted socket
    list.Close();

    TcpPeerOwners owners;
    CollectPeerOwnersFromTcpControlBlocks(list.Bytes().data(), list.Bytes().size(), kConnection, owners);
    EXPECT_EQ(owners.accepting, 1234U);
    EXPECT_EQ(owners.listening, (std::vector<std::uint32_t>{501, 502}));
}

// Whatever the answer's length, nothing is read past it (AddressSanitizer watches the copy), and
// what comes before the cut is still found.
TEST(PeerOwnerControlBlockTest, AnAnswerCutAnywhereIsReadOnlyAsFarAsItGoes) {
    ControlBlockList list;
    // The size before an Add is the offset at which its control block will start: 24 here and 24 +
    // 224 = 248 for the second one.
    const std::size_t firstBlock = list.Bytes().size();
    list.Add(Ends("127.0.0.1", 5050, "0.0.0.0", 0), true, 77);
    const std::size_t secondBlock = list.Bytes().size();
    list.Add(Ends("127.0.0.1", 5050, "127.0.0.1", 41000), true, 88);
    list.Close();
    // A control block is read once its socket record (76 bytes, behind the block's 104) is whole.
    const auto readable = [](std::size_t block) { return block + 104 + 76; };
    const std::vector<unsigned char> whole = list.Bytes();
    // With the blocks at 24 and 248 the owners become readable at 204 and 428 bytes. Sizes up to
    // 203 must yield nothing, 204 to 427 the listener 77, and from 428 on the accepted socket 88
    // as well.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        // The copy is what makes an overrun visible: passing a smaller size with the full buffer
        // would leave valid memory behind the cut.
        const std::vector<unsigned char> cut(whole.begin(),
                                             whole.begin() + static_cast<std::ptrdiff_t>(size));
        TcpPeerOwners owners;
        CollectPeerOwnersFromTcpControlBlocks(cut.data(), cut.size(), kConnection, owners);
        EXPECT_EQ(owners.listening, size >= readable(firstBlock) ? std::vector<std::uint32_t>{77}
                                                                 : std::vector<std::uint32_t>{})
            << size;
        EXPECT_EQ(owners.accepting,
                  size >= readable(secondBlock) ? std::optional<std::uint32_t>(88) : std::nullopt)
            << size;
    }
}

// The records are laid out by hand because ControlBlockList writes well-formed ones only. The head
// is at 0, the control block at 24, the socket record at 128 and the overlong record at 192, with
// 16 bytes left for it.
TEST(PeerOwnerControlBlockTest, RecordsTooShortOrTooLongAreNotTrusted) {
    // A socket record too short to hold its owner, and a record that claims more than is there.
    std::vector<unsigned char> bytes(24 + 104 + 64 + 16, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
    put32(0, 24);
    put32(24, 104);
    put32(28, 0x010);
    bytes[24 + 16] = 41000 >> 8;
    bytes[24 + 17] = 41000 & 0xff;
    bytes[24 + 18] = 5050 >> 8;
    bytes[24 + 19] = 5050 & 0xff;
    bytes[24 + 44] = 1;
    // The record ends exactly where the owner would begin. Reading four bytes there regardless
    // would take the next record's length, 0xFFFFFF00, for a user.
    put32(24 + 104, 64);  // too short for the owner at 64
    put32(24 + 104 + 4, 0x001);
    put32(24 + 104 + 64, 0xFFFFFF00);  // longer than the answer
    put32(24 + 104 + 68, 0x010);
    TcpPeerOwners owners;
    CollectPeerOwnersFromTcpControlBlocks(bytes.data(), bytes.size(), kConnection, owners);
    EXPECT_FALSE(owners.accepting);
    EXPECT_TRUE(owners.listening.empty());
    // An empty answer without a buffer is a valid call and adds nothing.
    CollectPeerOwnersFromTcpControlBlocks(nullptr, 0, kConnection, owners);
    EXPECT_FALSE(owners.accepting);
}

// --- Who may listen --------------------------------------------------------------------------

TEST(PeerOwnerTrustTest, RootTheOwnUserAndSystemAccountsOnly) {
    // The table below is built on these two limits: 999 is the last system account only if people
    // start at 1000. Where they differ, the test stops here.
    ASSERT_EQ(FirstHumanUserId(), 1000U);
    ASSERT_EQ(NobodyUserId(), 65534U);
    struct Case {
        std::uint32_t owner;
        std::uint32_t ownUser;
        bool trusted;
    };
    // Trusted are root, the program's own user and ids below 1000. The refusal of nobody outranks
    // the own-user rule, as the row with 65534 on both sides shows.
    const Case cases[] = {
        {0, 1000, true},        // root
        {1000, 1000, true},     // the program's own user
        {2, 1000, true},        // a system account
        {999, 0, true},         // the highest system account
        {1000, 0, false},       // a person's account, for a program of root
        {1001, 1000, false},    // another person
        {65534, 0, false},      // nobody
        {65534, 65534, false},  // nobody, even for a program of nobody
        {4294967294U, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTrustedPeerOwner(c.owner, c.ownUser), c.trusted) << c.owner << " for " << c.ownUser;
    }
}

// An accepted socket settles the matter, so 2 wins although 65534 listens too. Without one, an
// untrusted listener is picked ahead of trusted ones wherever it stands in the list, so that a
// trusted program sharing the port cannot hide it. If all are trusted, the first is returned, and
// with no owners there is no answer.
TEST(PeerOwnerTrustTest, TheAcceptingSocketDecidesElseAnyUntrustedListener) {
    EXPECT_EQ(ChoosePeerOwner({}, 0), std::nullopt);
    EXPECT_EQ(ChoosePeerOwner({std::optional<std::uint32_t>(2), {65534}}, 0), 2U);
    EXPECT_EQ(ChoosePeerOwner({std::nullopt, {0, 65534, 2}}, 0), 65534U);
    EXPECT_EQ(ChoosePeerOwner({std::nullopt, {2, 0}}, 0), 2U);
}

// --- The real tables -------------------------------------------------------------------------

// A connection to a listener of this process: the tables name this process's user, whether the
// listener is IPv4 or dual-stack IPv6, before and after it accepted.
TEST(PeerOwnerSystemTest, NamesTheUserOfTheListenerOfARealConnection) {
    for (const int family : {AF_INET, AF_INET6}) {
        const int listener = ::socket(family, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        // Binding to port 0 lets the kernel pick a free port, which getsockname then reports.
        std::uint16_t port = 0;
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            socklen_t size = sizeof address;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
            port = ntohs(address.sin_port);
        } else {
            const int off = 0;
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(listener);
                continue;  // no IPv6 here
            }
            socklen_t size = sizeof address;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
            port = ntohs(address.sin6_port);
        }
        ASSERT_EQ(::listen(listener, 4), 0);

        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);

        const auto connection = ConnectionOf(client);
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->remote.port, port);
        // The kernel completes the connection as soon as the socket listens, so connect succeeds
        // before accept. No program holds the accepted socket yet, and the owner has to come from
        // the listener.
        EXPECT_EQ(TcpPeerOwner(client), ::geteuid()) << "before accept, family " << family;
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(TcpPeerOwner(client), ::geteuid()) << "after accept, family " << family;
        // Not a connection at all.
        EXPECT_EQ(TcpPeerOwner(listener), std::nullopt);
        for (const int fd : {accepted, client, listener}) {
            ::close(fd);
        }
    }
}

}  // namespace
