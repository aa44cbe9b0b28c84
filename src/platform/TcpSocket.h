#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Data.h"

class SocketQueue;

// A TCP stream, optionally secured with TLS. Writes made before the connection (and TLS) is up are
// queued and sent once it is. TLS verifies the peer against the system's trust store (or the file named
// by SSL_CERT_FILE) and checks the host name. Failures after the request are dropped silently; a socket
// requests one connection only and never retries. Destroying it disconnects at once. In a child process
// made by fork(), a socket made before the fork is out of use: the connection is the parent's.
class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    // Starts connecting in the background; answers the error text of a request that fails at once.
    std::optional<std::string> connect(const std::string& host, std::uint16_t port);
    void startTLS();
    void write(Data bytes);
    void disconnect();

private:
    struct Impl;
    bool ofThisProcess() const;

    std::shared_ptr<SocketQueue> queue_;
    std::shared_ptr<Impl> impl_;
};
