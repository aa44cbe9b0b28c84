#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "support/TestCertificateAuthority.h"

// A TCP listener on a loopback address and an ephemeral port that takes one connection, in the clear or,
// given a server certificate, over TLS, and collects every byte that arrives on it.
class TcpReceiver {
public:
    explicit TcpReceiver(std::optional<IssuedCertificate> tls = std::nullopt, const std::string& address = "127.0.0.1");
    ~TcpReceiver();
    TcpReceiver(const TcpReceiver&) = delete;
    TcpReceiver& operator=(const TcpReceiver&) = delete;

    std::uint16_t port() const { return port_; }
    // What arrived, once at least `count` bytes have, the connection has ended, or the limit passed.
    std::string waitForBytes(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // What arrived, once the connection has ended (closed by the peer, or a failed TLS handshake).
    std::string waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool handshakeFailed();

private:
    void serve();
    void receive(int connection);
    void receiveTls(int connection);
    void append(const char* bytes, std::size_t count);
    void end(bool failedHandshake);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connection_{-1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    bool ended_ = false;
    bool handshakeFailed_ = false;
    std::thread thread_;
};
