#pragma once

#include <cstdint>
#include <string>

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

} // namespace Nembrik
