#include "qt/http/TcpLowDelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Nembrik::setLowDelayOnConnectionsTo;

namespace {

/// Closes the descriptor it holds.
struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A TCP listener on a free loopback port.
Fd listener(uint16_t *port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (::bind(fd.fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd.fd, 8) != 0
        || ::getsockname(fd.fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return Fd();
    *port = ntohs(address.sin_port);
    return fd;
}

Fd connectTo(int type, uint16_t port)
{
    Fd fd(::socket(AF_INET, type, 0));
    const sockaddr_in address = loopback(port);
    if (::connect(fd.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        return Fd();
    return fd;
}

int noDelay(int fd)
{
    int value = -1;
    socklen_t length = sizeof(value);
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 ? value : -1;
}

} // namespace

// Only connected TCP sockets to the named peer are changed; a peer named by address must match
// it, a host name matches by port.
TEST(TcpLowDelayTest, OnlyConnectionsToThePeerAreChanged)
{
    uint16_t port = 0, otherPort = 0;
    Fd server = listener(&port);
    Fd otherServer = listener(&otherPort);
    ASSERT_GE(server.fd, 0);
    ASSERT_GE(otherServer.fd, 0);

    // What must never change: a listener, a connection to another port, the server's side of
    // a connection, a UDP socket "connected" to the peer, local sockets and pipes.
    Fd toOther = connectTo(SOCK_STREAM, otherPort);
    Fd probe = connectTo(SOCK_STREAM, port);
    ASSERT_GE(probe.fd, 0);
    Fd accepted(::accept(server.fd, nullptr, nullptr));
    Fd udp = connectTo(SOCK_DGRAM, port);
    int pair[2] = {-1, -1}, pipe[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::pipe(pipe), 0);
    const Fd local0(pair[0]), local1(pair[1]), pipe0(pipe[0]), pipe1(pipe[1]);
    ASSERT_GE(toOther.fd, 0);
    ASSERT_GE(accepted.fd, 0);
    ASSERT_GE(udp.fd, 0);
    ASSERT_EQ(setLowDelayOnConnectionsTo("127.0.0.1", port), 1);
    EXPECT_EQ(noDelay(probe.fd), 1);
    EXPECT_EQ(setLowDelayOnConnectionsTo("127.0.0.1", port), 0) << "an option already set costs nothing more";

    const struct {
        const char *host;
        bool changed;
    } cases[] = {
        {"localhost", true},
        {"[::ffff:127.0.0.1]", true},
        {"::ffff:127.0.0.1", true},
        {"127.0.0.2", false},
        {"::1", false},
        {"[::1]", false},
    };
    std::vector<Fd> clients;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        clients.push_back(connectTo(SOCK_STREAM, port));
        const int client = clients.back().fd;
        ASSERT_GE(client, 0);
        EXPECT_EQ(setLowDelayOnConnectionsTo(c.host, port), c.changed ? 1 : 0);
        EXPECT_EQ(noDelay(client), c.changed ? 1 : 0);
        if (!c.changed)
            setLowDelayOnConnectionsTo("127.0.0.1", port); // the next case starts from no candidate
    }

    EXPECT_EQ(noDelay(server.fd), 0);
    EXPECT_EQ(noDelay(otherServer.fd), 0);
    EXPECT_EQ(noDelay(toOther.fd), 0);
    EXPECT_EQ(noDelay(accepted.fd), 0);
    EXPECT_EQ(noDelay(udp.fd), -1);
    EXPECT_EQ(setLowDelayOnConnectionsTo("127.0.0.1", 0), 0);
}

// Once two looks agree, calls check only the connections found; a closed or replaced one, or
// the periodic look, finds the new ones.
TEST(TcpLowDelayTest, KeeperLooksAgainOnlyWhenItsConnectionsChange)
{
    using Nembrik::LowDelayConnections;
    uint16_t port = 0;
    Fd server = listener(&port);
    ASSERT_GE(server.fd, 0);
    LowDelayConnections keeper;
    // Before the first request there is no connection yet: that is not a settled state.
    EXPECT_EQ(keeper.ensure("127.0.0.1", port), 0);
    EXPECT_EQ(keeper.ensure("127.0.0.1", port), 0);
    ASSERT_EQ(keeper.fullLooks(), 2);
    auto first = std::make_unique<Fd>(connectTo(SOCK_STREAM, port));
    ASSERT_EQ(keeper.ensure("127.0.0.1", port), 1);
    EXPECT_EQ(noDelay(first->fd), 1);
    EXPECT_EQ(keeper.ensure("127.0.0.1", port), 0);
    ASSERT_EQ(keeper.fullLooks(), 4);
    for (int i = 0; i < 10; ++i)
        keeper.ensure("127.0.0.1", port);
    EXPECT_EQ(keeper.fullLooks(), 4) << "settled: no look through all descriptors";

    // A connection opened beside the open one is found by the periodic look.
    Fd beside = connectTo(SOCK_STREAM, port);
    int calls = 0;
    while (noDelay(beside.fd) == 0 && calls < LowDelayConnections::kFullLookEvery) {
        keeper.ensure("127.0.0.1", port);
        ++calls;
    }
    EXPECT_EQ(noDelay(beside.fd), 1);
    EXPECT_EQ(keeper.fullLooks(), 5);

    // The first connection closes and a new one takes its descriptor number without the option.
    const int number = first->fd;
    first.reset();
    Fd replaced = connectTo(SOCK_STREAM, port);
    ASSERT_EQ(replaced.fd, number);
    EXPECT_EQ(keeper.ensure("127.0.0.1", port), 1);
    EXPECT_EQ(noDelay(replaced.fd), 1);
}
