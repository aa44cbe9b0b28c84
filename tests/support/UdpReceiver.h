#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A UDP socket on a loopback address and an ephemeral port that collects datagrams one at a time.
class UdpReceiver {
public:
    explicit UdpReceiver(const std::string& address = "127.0.0.1");
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::uint16_t port() const { return port_; }
    // The next datagram, whole; absent when none came within the limit.
    std::optional<std::string> receive(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};
