#pragma once

#include <string>

namespace TestSupport {
// A TCP port on 127.0.0.1 that was free a moment ago (bound and released again).
int freeLoopbackPort();
// A connected socket to 127.0.0.1:`port` whose reads give up after `receiveTimeoutSeconds`; -1
// when the connection is refused.
int connectLoopback(int port, int receiveTimeoutSeconds = 10);
// Sends all of `text`; false once the peer has gone. Never raises SIGPIPE.
bool sendAll(int fd, const std::string& text);
}  // namespace TestSupport
