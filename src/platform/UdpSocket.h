#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Data.h"

class SocketQueue;

// A UDP socket that prepares itself on the first send (no bind or connect needed). Sends never wait:
// resolution and sending happen on the socket component's own thread, and failures are dropped.
// Datagrams sent before the socket is destroyed still go out; close() drops those not yet sent.
// In a child process made by fork(), a socket made before the fork sends through a socket and a thread of
// the child's own.
class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    void send(Data datagram, const std::string& host, std::uint16_t port);
    void close();

private:
    struct Impl;
    void abandonParentsSocket();

    std::shared_ptr<SocketQueue> queue_;
    std::shared_ptr<Impl> impl_;
};
