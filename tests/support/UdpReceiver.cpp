/*
 * Binds a datagram socket to an IPv4 or IPv6 literal on a port the system chooses, reads that port
 * back, and hands out arriving datagrams one whole message at a time, waiting up to a limit for
 * each. port() and receive() rely on the constructor having succeeded, and the destructor closes
 * the socket.
 */
#include "support/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

UdpReceiver::UdpReceiver(const std::string& address) {
    // Both views alias one zeroed storage, so the port stays 0, which asks bind for an ephemeral
    // port.
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else {
        throw std::runtime_error("UdpReceiver: not an address: " + address);
    }
    socket_ = ::socket(storage.ss_family, SOCK_DGRAM, 0);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        // The descriptor is closed here because a throwing constructor never runs the destructor.
        if (socket_ >= 0) ::close(socket_);
        throw std::runtime_error("UdpReceiver: cannot bind " + address);
    }
    port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

UdpReceiver::~UdpReceiver() { ::close(socket_); }

std::optional<std::string> UdpReceiver::receive(std::chrono::milliseconds limit) {
    pollfd ready{socket_, POLLIN, 0};
    // A timeout (0) or an error (-1) both mean no datagram.
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    // 65536 bytes holds any UDP payload, so no datagram is cut short.
    std::vector<char> buffer(65536);
    ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(got));
}
