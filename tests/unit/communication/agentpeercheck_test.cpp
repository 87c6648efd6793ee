/*
 * Checks that the link to the agent port goes on only when the listener's owner is acceptable, and
 * what is logged otherwise. Two tests start a real listener under a chosen user id, connect
 * through the request manager or the hub keeper and read back how many bytes it heard. The streak
 * tests call CheckAgentPeer directly on a loopback socket, one of them with owners fed from a list
 * through SetPeerOwnerLookup. That setting outlives the test, so it is put back to null
 * afterwards.
 */
#include "Communication/agentpeercheck.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Communication/hubconnectionkeeper.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"
#include "fakes/logcapture.h"

extern char** environ;

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::communication::CheckAgentPeer;
using tavero::orv::communication::HubConnectionKeeper;
using tavero::orv::communication::HubType;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::SetPeerOwnerLookup;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kNobody = 65534;
constexpr std::uint32_t kSystemAccount = 2;
constexpr std::uint32_t kAnotherPerson = 1001;

std::string HeldLine(std::uint16_t port, std::uint32_t uid) {
    return "warning The agent port " + std::to_string(port) + " is held by a program of user " +
           std::to_string(uid) + ": not connecting";
}

// A bare listener (tests/unit/communication/peerlistener.cpp) run as `uid` through setpriv. The
// program is copied to a folder of its own that every user may enter, since the build tree may
// not be.
class ListenerAs {
public:
    ListenerAs(std::uint32_t uid, std::uint16_t port) {
        char folder[] = "/tmp/orv-peer-listener-XXXXXX";
        // A step that fails here returns early and leaves port_ at 0, which the tests take as a
        // listener that did not start.
        if (::mkdtemp(folder) == nullptr) {
            return;
        }
        folder_ = folder;
        ::chmod(folder, 0755);
        program_ = folder_ + "/peerlistener";
        {
            // The inner block closes the copy before it is started, because Linux refuses to
            // execute a file that is still open for writing.
            std::ifstream in(ORV_PEER_LISTENER, std::ios::binary);
            std::ofstream out(program_, std::ios::binary);
            out << in.rdbuf();
        }
        ::chmod(program_.c_str(), 0755);

        int toChild[2];
        int fromChild[2];
        // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the
        // write end of its own input, closing input_ here would never bring it the end of input.
        // The copies placed on descriptors 0 and 1 lose the flag and so stay open.
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        const std::string id = std::to_string(uid);
        const std::string reuid = "--reuid=" + id;
        const std::string regid = "--regid=" + id;
        const std::string portText = std::to_string(port);
        const char* argv[] = {"setpriv",        reuid.c_str(),    regid.c_str(), "--clear-groups",
                              program_.c_str(), portText.c_str(), nullptr};
        // setpriv changes the ids and then executes the program in the same process, so pid_ is
        // the listener's own and can be waited for. posix_spawnp looks setpriv up on the PATH.
        const int spawned =
            ::posix_spawnp(&pid_, "setpriv", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        const auto first = NextLine(10s);
        // rfind with position 0 tests for a prefix. From "port 40123" the text after five
        // characters gives 40123; without such a line port_ stays 0.
        if (first && first->rfind("port ", 0) == 0) {
            port_ = static_cast<std::uint16_t>(std::stoi(first->substr(5)));
        }
    }

    ~ListenerAs() { Stop(); }

    std::uint16_t Port() const { return port_; }

    // The next line the listener printed ("received <bytes> <first line>").
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout) {
        // One deadline covers all reads, so output that arrives in pieces cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{output_, POLLIN, 0};
            // The remaining time is tested first because a negative timeout would make poll wait
            // without end. A poll result of 0 is a timeout and one below 0 an error; both give no
            // line.
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[512];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            // 0 is the end of the stream: the listener has closed its output. An unfinished line
            // stays in buffered_ and is not returned.
            if (got <= 0) {
                return std::nullopt;
            }
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Ends the listener, which leaves when its input closes.
    void Stop() {
        // The input has to be closed before waitpid, or the wait would be for a listener that was
        // never told to leave. Each handle is reset once released, so a repeated call does
        // nothing.
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (pid_ > 0) {
            // It leaves within its read window (5 s) at the latest.
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (output_ >= 0) {
            ::close(output_);
            output_ = -1;
        }
        if (!program_.empty()) {
            ::unlink(program_.c_str());
            ::rmdir(folder_.c_str());
            program_.clear();
        }
    }

private:
    std::string folder_;
    std::string program_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::uint16_t port_ = 0;
    std::string buffered_;
};

bool CanRunAsOtherUsers() {
    return ::geteuid() == 0 && std::system("setpriv --version > /dev/null 2>&1") == 0;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave only the helper and the test would run on.
#define SKIP_UNLESS_ROOT()                                                                         \
    if (!CanRunAsOtherUsers()) {                                                                   \
        GTEST_SKIP() << "SKIPPED: needs root and setpriv to run the listener as other users (uid " \
                     << ::geteuid() << ")";                                                        \
    }

// Who holds the agent port decides whether the link says anything at all: to a program of root,
// of the program's own user or of a system account it sends its upgrade request; to "nobody" or
// another person's program not one byte.
TEST(AgentPeerCheckTest, OnlyATrustedListenerHearsTheUpgradeRequest) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* who;
        std::uint32_t uid;
        bool trusted;
    };
    // Past the skip the effective user is 0, so the first row stands for root and for the
    // program's own user at once.
    const Case cases[] = {
        {"the program's own user", ::geteuid(), true},
        {"a system account", kSystemAccount, true},
        {"nobody", kNobody, false},
        {"another person", kAnotherPerson, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        LogCapture log;
        ListenerAs listener(c.uid, 0);
        ASSERT_NE(listener.Port(), 0) << "the listener did not start";

        WebSocketRequestManager manager;
        // The listener never answers the upgrade: no start either way.
        EXPECT_FALSE(manager.Start("127.0.0.1", listener.Port(), HubType::User, 0));

        // The ten seconds outlast the listener's read window, after which it reports even when
        // nothing came.
        const auto received = listener.NextLine(10s);
        ASSERT_TRUE(received) << "the listener saw no connection";
        if (c.trusted) {
            EXPECT_EQ(received->rfind("received ", 0), 0U) << *received;
            EXPECT_NE(received->find("GET /userHub HTTP/1.1"), std::string::npos) << *received;
            EXPECT_EQ(log.Count("warning The agent port"), 0);
        } else {
            // A connection was made but carried no bytes; the trailing space is what precedes the
            // empty first line.
            EXPECT_EQ(*received, "received 0 ") << "an untrusted listener heard something";
            EXPECT_EQ(log.Count(HeldLine(listener.Port(), c.uid)), 1) << log.Text();
        }
    }
}

// While another user's program holds the port the hub is tried again and again after its waits,
// with one log line for the whole streak and nothing sent; once the agent holds the port, the hub
// connects.
TEST(AgentPeerCheckTest, TheHubKeepsTryingAndFindsTheAgentOnceItHoldsThePort) {
    SKIP_UNLESS_ROOT();
    LogCapture log;
    auto listener = std::make_unique<ListenerAs>(kNobody, 0);
    const std::uint16_t port = listener->Port();
    ASSERT_NE(port, 0);

    // The callback captures these by reference, so they are declared before the keeper and outlive
    // it.
    std::atomic<int> restored{0};
    std::promise<void> firstRestore;
    auto firstRestored = firstRestore.get_future();
    // The cap on attempts a window is scaled down with the waits: at the program's minute the
    // attempts made while the listener still holds the port would hold the next one back.
    ReconnectPolicy policy{{0ms, 20ms, 50ms}, 10s};
    policy.attemptWindow = 500ms;
    HubConnectionKeeper keeper(HubType::User, "127.0.0.1", port, policy);
    keeper.SetCallbacks([] {},
                        [&] {
                            // Only the first restore sets the promise, as a second set_value would
                            // throw.
                            if (++restored == 1) {
                                firstRestore.set_value();
                            }
                        });
    keeper.Watch(nullptr);

    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto received = listener->NextLine(10s);
        ASSERT_TRUE(received) << "attempt " << attempt;
        EXPECT_EQ(*received, "received 0 ") << "attempt " << attempt;
    }
    EXPECT_EQ(restored.load(), 0);
    EXPECT_TRUE(keeper.IsReconnecting());
    EXPECT_EQ(log.Count(HeldLine(port, kNobody)), 1) << log.Text();

    // The old listener must be gone before the simulator can take the same port, and reset waits
    // for its process to end.
    listener.reset();
    SimulatorOptions options;
    options.port = port;
    AgentSimulator agent(options);
    std::string error;
    ASSERT_TRUE(agent.Start(&error)) << error;
    ASSERT_EQ(firstRestored.wait_for(10s), std::future_status::ready) << "the agent was not found";
    EXPECT_EQ(restored.load(), 1);
    EXPECT_FALSE(keeper.IsReconnecting());
    EXPECT_EQ(log.Count(HeldLine(port, kNobody)), 1);
}

// --- The streak of log lines, with the owners given -------------------------------------------

std::vector<std::optional<std::uint32_t>> gOwners;
std::size_t gNextOwner = 0;

// Hands out gOwners one per call, whatever the descriptor, and reports an unknown owner once the
// list is used up. gNextOwner has to go back to 0 with each new list.
std::optional<std::uint32_t> GivenOwner(int) {
    return gNextOwner < gOwners.size() ? gOwners[gNextOwner++] : std::nullopt;
}

// A connected socket to a listener of this process.
class LoopbackConnection {
public:
    LoopbackConnection() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        // The bind used port 0, so the kernel picked one. getsockname writes it into address,
        // which connect then uses as well.
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // The kernel completes the connection into the listen queue, so no accept is needed and
        // one thread is enough.
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~LoopbackConnection() {
        ::close(client_);
        ::close(listener_);
    }
    int Descriptor() const { return client_; }
    std::uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

TEST(AgentPeerCheckStreakTest, OneLinePerStreakOfTheSameOwner) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::uint32_t>> owners;
        std::vector<bool> allowed;
        int nobodyLines;
        int otherLines;
        int unknownLines;
    };
    const std::optional<std::uint32_t> unknown;
    // In the second case 0 is root's id, which is let through and ends the streak, so nobody's
    // next refusal is logged again. In the third each change of owner gives a line: nobody twice,
    // the other person once.
    const Case cases[] = {
        {"the same owner again and again", {kNobody, kNobody, kNobody}, {false, false, false}, 1, 0, 0},
        {"the agent in between starts a new streak", {kNobody, 0U, kNobody}, {false, true, false}, 2, 0, 0},
        {"another owner is named too", {kNobody, kAnotherPerson, kNobody}, {false, false, false}, 2, 1, 0},
        {"an owner the tables do not show",
         {unknown, unknown, kSystemAccount},
         {false, false, true},
         0,
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // The first case ends with nobody and the second begins with it, and both expect a line
        // for their first refusal, so a streak must not reach from one case into the next.
        LoopbackConnection connection;
        gOwners = c.owners;
        gNextOwner = 0;
        SetPeerOwnerLookup(&GivenOwner);
        for (std::size_t i = 0; i < c.owners.size(); ++i) {
            const auto error = CheckAgentPeer(connection.Descriptor());
            EXPECT_EQ(!error, c.allowed[i]) << i;
            if (error) {
                EXPECT_EQ(error, boost::asio::error::access_denied);
            }
        }
        // Puts the real lookup back for later tests. The expectations above do not leave the loop
        // body when they fail, so this line is still reached.
        SetPeerOwnerLookup(nullptr);
        const std::string port = std::to_string(connection.Port());
        EXPECT_EQ(log.Count(HeldLine(connection.Port(), kNobody)), c.nobodyLines) << log.Text();
        EXPECT_EQ(log.Count(HeldLine(connection.Port(), kAnotherPerson)), c.otherLines) << log.Text();
        EXPECT_EQ(log.Count("warning The agent port " + port +
                            " is held by a program of an unknown user: not connecting"),
                  c.unknownLines)
            << log.Text();
    }
}

// The real tables, for a listener of this very process: its own user, so the link goes on.
TEST(AgentPeerCheckStreakTest, AListenerOfTheProgramsOwnUserIsTrusted) {
    if (::geteuid() == 65534) {
        GTEST_SKIP() << "SKIPPED: runs as nobody, whose listeners are never trusted";
    }
    LogCapture log;
    LoopbackConnection connection;
    // An error code tests false when it holds no error, so this expects the link to be allowed,
    // with the owner looked up rather than given.
    EXPECT_FALSE(CheckAgentPeer(connection.Descriptor()));
    EXPECT_EQ(log.Count("warning The agent port"), 0);
}

}  // namespace
