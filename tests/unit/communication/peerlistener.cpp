// A bare listener on 127.0.0.1 standing in for whatever program holds the agent port, started by
// the trusted-peer tests as another user (setpriv). It never answers; it only tells what reached it.
//
//   orv_peer_listener <port>   (0: any free port)
//
// Prints "port <n>" once listening, then for every connection "received <bytes> <first line>" once
// the client closed it, the request head ended, or 5 s passed; the connection is then closed. Ends
// when its standard input closes (or after 120 s). System calls only, so that it needs nothing
// from the build tree's libraries when it runs as another user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kReadWindowMs = 5000;
constexpr auto kLifetime = std::chrono::seconds(120);
constexpr std::size_t kMaxKeptBytes = 4096;

void Report(const std::string& received) {
    std::string firstLine = received.substr(0, received.find("\r\n"));
    for (char& c : firstLine) {
        if (c < 0x20 || c > 0x7e) {
            c = '?';
        }
    }
    std::printf("received %zu %s\n", received.size(), firstLine.c_str());
    std::fflush(stdout);
}

void Serve(int connection) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWindowMs);
    while (received.find("\r\n\r\n") == std::string::npos && received.size() < kMaxKeptBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[1024];
        const ssize_t got = ::read(connection, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(got));
    }
    Report(received);
    ::close(connection);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <port>\n", argv[0]);
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + kLifetime;
    while (std::chrono::steady_clock::now() < end) {
        pollfd waiting[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(waiting, 2, 1000) < 0) {
            continue;
        }
        if (waiting[1].revents != 0) {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                break;  // the test let go of it
            }
        }
        if ((waiting[0].revents & POLLIN) != 0) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                Serve(connection);
            }
        }
    }
    ::close(listener);
    return 0;
}
