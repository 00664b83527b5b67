#include "qt/http/TcpLowDelay.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Nembrik {

namespace {

/// The peer's address, when the host is a literal one.
struct Peer
{
    uint16_t port = 0;
    bool literal = false;
    bool v6 = false;
    in_addr v4addr{};
    in6_addr v6addr{};
};

Peer peerOf(const std::string &host, uint16_t port)
{
    Peer peer;
    peer.port = port;
    std::string address = host;
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    if (inet_pton(AF_INET, address.c_str(), &peer.v4addr) == 1) {
        peer.literal = true;
    } else if (inet_pton(AF_INET6, address.c_str(), &peer.v6addr) == 1) {
        peer.literal = true;
        peer.v6 = true;
        if (IN6_IS_ADDR_V4MAPPED(&peer.v6addr)) {
            peer.v6 = false;
            std::memcpy(&peer.v4addr, peer.v6addr.s6_addr + 12, sizeof(peer.v4addr));
        }
    }
    return peer;
}

bool intOption(int fd, int level, int name, int *value)
{
    socklen_t length = sizeof(*value);
    return getsockopt(fd, level, name, value, &length) == 0 && length == sizeof(*value);
}

bool matches(const sockaddr_storage &address, const Peer &peer)
{
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        if (ntohs(in.sin_port) != peer.port)
            return false;
        return !peer.literal || (!peer.v6 && in.sin_addr.s_addr == peer.v4addr.s_addr);
    }
    if (address.ss_family == AF_INET6) {
        const auto &in = reinterpret_cast<const sockaddr_in6 &>(address);
        if (ntohs(in.sin6_port) != peer.port)
            return false;
        if (!peer.literal)
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&in.sin6_addr))
            return !peer.v6 && std::memcmp(in.sin6_addr.s6_addr + 12, &peer.v4addr, sizeof(peer.v4addr)) == 0;
        return peer.v6 && std::memcmp(&in.sin6_addr, &peer.v6addr, sizeof(peer.v6addr)) == 0;
    }
    return false;
}

bool connectedTo(int fd, const Peer &peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false; // not connected
    return matches(address, peer);
}

/// Whether fd is now a connected, non-listening TCP socket to the peer; *lowDelay tells whether
/// it has TCP_NODELAY.
bool isConnectionTo(int fd, const Peer &peer, bool *lowDelay)
{
    int value = 0;
    // Fails on anything but a TCP socket (files, pipes, local and UDP sockets).
    if (!intOption(fd, IPPROTO_TCP, TCP_NODELAY, &value))
        return false;
    *lowDelay = value != 0;
    if (*lowDelay) // set by us, so it was a connection to a peer of ours
        return connectedTo(fd, peer);
    if (!intOption(fd, SOL_SOCKET, SO_TYPE, &value) || value != SOCK_STREAM)
        return false;
    if (!intOption(fd, SOL_SOCKET, SO_PROTOCOL, &value) || value != IPPROTO_TCP)
        return false;
    if (!intOption(fd, SOL_SOCKET, SO_ACCEPTCONN, &value) || value != 0)
        return false;
    return connectedTo(fd, peer);
}

bool setLowDelay(int fd)
{
    const int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

/// Sets the option on every connection to the peer; found (when given) receives the descriptors
/// of all connections to it, in ascending order.
int lookThroughAll(const Peer &peer, std::vector<int> *found)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    const int own = dirfd(dir);
    int changed = 0;
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < 0 || fd == own)
            continue;
        const int descriptor = static_cast<int>(fd);
        bool lowDelay = false;
        if (!isConnectionTo(descriptor, peer, &lowDelay))
            continue;
        if (!lowDelay && setLowDelay(descriptor))
            ++changed;
        if (found)
            found->push_back(descriptor);
    }
    closedir(dir);
    if (found)
        std::sort(found->begin(), found->end());
    return changed;
}

} // namespace

int setLowDelayOnConnectionsTo(const std::string &host, uint16_t port)
{
    return port == 0 ? 0 : lookThroughAll(peerOf(host, port), nullptr);
}

int LowDelayConnections::ensure(const std::string &host, uint16_t port)
{
    if (port == 0)
        return 0;
    const Peer peer = peerOf(host, port);
    if (host != m_host || port != m_port) {
        m_host = host;
        m_port = port;
        m_found.clear();
        m_settled = false;
    }
    if (m_settled && ++m_calls % kFullLookEvery != 0) {
        bool allKept = true;
        for (const int fd : m_found) {
            int value = 0;
            allKept = allKept && intOption(fd, IPPROTO_TCP, TCP_NODELAY, &value) && value != 0
                && connectedTo(fd, peer);
        }
        if (allKept)
            return 0;
    }
    std::vector<int> found;
    const int changed = lookThroughAll(peer, &found);
    ++m_fullLooks;
    // A look that found no connection settles nothing: the request about to be made opens one.
    m_settled = !found.empty() && found == m_found;
    m_found = std::move(found);
    return changed;
}

} // namespace Nembrik
