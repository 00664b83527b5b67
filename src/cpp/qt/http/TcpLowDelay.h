#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Nembrik {

/// Turns off Nagle's algorithm (TCP_NODELAY) on this process's connections to one peer.
///
/// Qt writes a request's header and its body in separate segments and leaves Nagle's algorithm
/// on. On a kept-alive connection the body then waits until the peer acknowledges the header,
/// and a peer that delays its acknowledgement (Linux: 40 ms) stalls every request with a body.
/// Qt gives no access to its sockets, so the process's descriptors are searched instead.
///
/// Only a descriptor that is, at the moment it is looked at, a connected TCP socket (IPv4 or
/// IPv6, not listening) whose peer port is `port` is changed, and, when `host` is an address
/// literal, only one whose peer address is that address. A descriptor closed and reused in
/// between is either skipped or another TCP connection to the same peer, for which the option
/// changes only when small segments leave, never what is sent. Sockets that already have the
/// option cost one getsockopt each. Thread-safe; without /proc nothing is changed.
///
/// Returns the number of sockets changed.
int setLowDelayOnConnectionsTo(const std::string &host, uint16_t port);

/// Keeps one thread's connections to one peer in low delay at little cost per call.
///
/// A look through all descriptors (as setLowDelayOnConnectionsTo) costs a read of /proc/self/fd
/// and several system calls per descriptor. Connections are opened far less often than requests
/// are made, so a call looks only at the connections to the peer that the last look found (two
/// system calls each) once two looks in a row found the same ones (at least one), and looks through all again
/// when one of them has closed or no longer has the option, and on every kFullLookEvery-th call,
/// which bounds how long a connection opened beside open ones goes unseen.
/// Not thread-safe: one per thread (the calling thread's connections are those it sees open).
class LowDelayConnections
{
public:
    static constexpr int kFullLookEvery = 64;

    /// Returns the number of sockets changed.
    int ensure(const std::string &host, uint16_t port);
    /// How many looks through all descriptors were made. For tests.
    int fullLooks() const { return m_fullLooks; }

private:
    std::string m_host;
    uint16_t m_port = 0;
    std::vector<int> m_found; // sorted descriptors of the last full look
    bool m_settled = false;   // the last two full looks found the same descriptors
    int m_calls = 0;
    int m_fullLooks = 0;
};

} // namespace Nembrik
