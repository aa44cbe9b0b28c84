/*
 * Accepts one TCP connection on a background thread and collects its bytes under a mutex that the
 * waiting test shares. The constructor builds the optional TLS context, binds the listener and
 * starts serve() last, so the thread finds every member ready. serve() reads in the clear or over
 * TLS and calls end() when the peer closes or the handshake fails. waitForBytes() and waitForEnd()
 * wake on each append() or end(). The destructor shuts the sockets down and joins the thread.
 */
#include "support/TcpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <memory>
#include <stdexcept>

#include <openssl/pem.h>

namespace {

int listenOn(const std::string& address, std::uint16_t& port) {
    // The port stays zero, so the system picks an ephemeral port, which getsockname() then reads
    // back.
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    // Only IPv4 text is accepted; anything else throws.
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1)
        throw std::runtime_error("TcpReceiver: not an IPv4 address: " + address);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof endpoint;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&endpoint), length) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) {
        if (listener >= 0) ::close(listener);
        throw std::runtime_error("TcpReceiver: cannot listen on " + address);
    }
    port = ntohs(endpoint.sin_port);
    return listener;
}

SSL_CTX* serverContext(const IssuedCertificate& identity) {
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(
        BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(identity.privateKeyPem.data(), static_cast<int>(identity.privateKeyPem.size())), BIO_free);
    // The context takes its own references to the certificate and key, so the local holders free
    // only theirs on return.
    CertificatePointer certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr), X509_free);
    KeyPointer key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!certificate || !key || !context || SSL_CTX_use_certificate(context, certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("TcpReceiver: unusable server certificate");
    }
    return context;
}

}  // namespace

TcpReceiver::TcpReceiver(std::optional<IssuedCertificate> tls, const std::string& address)
    : tls_(tls ? serverContext(*tls) : nullptr, SSL_CTX_free),
      listener_(listenOn(address, port_)),
      thread_([this] { serve(); }) {}

TcpReceiver::~TcpReceiver() {
    // stopping_ is set before the shutdowns, so a connection accepted meanwhile is closed without
    // being read.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    int connection = connection_.load();
    // Shutting down the listener and any open connection lets the serving thread's blocked
    // accept() or read return, so join() can finish.
    if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void TcpReceiver::serve() {
    // OpenSSL writes alerts with plain write(): a peer that has gone must not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int connection = ::accept(listener_, nullptr, nullptr);
    // A failed accept, such as one after the destructor's shutdown, still marks the receiver
    // ended, so waiters return.
    if (connection < 0) return end(false);
    connection_ = connection;
    if (!stopping_) {
        if (tls_)
            receiveTls(connection);
        else
            receive(connection);
    }
    ::close(connection);
}

void TcpReceiver::receive(int connection) {
    char buffer[4096];
    // Reads until the peer closes (recv returns 0) or an error occurs (a negative value).
    for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) append(buffer, static_cast<std::size_t>(got));
    end(false);
}

void TcpReceiver::receiveTls(int connection) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_.get()), SSL_free);
    SSL_set_fd(ssl.get(), connection);
    // A failed handshake ends the receiver with handshakeFailed() true and nothing received.
    if (SSL_accept(ssl.get()) != 1) return end(true);
    char buffer[4096];
    for (int got; (got = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;) append(buffer, static_cast<std::size_t>(got));
    end(false);
}

void TcpReceiver::append(const char* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    received_.append(bytes, count);
    changed_.notify_all();
}

void TcpReceiver::end(bool failedHandshake) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    handshakeFailed_ = failedHandshake;
    changed_.notify_all();
}

std::string TcpReceiver::waitForBytes(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns every byte received so far, which may be fewer than count if the connection ended or
    // the limit passed.
    changed_.wait_for(lock, limit, [&] { return ended_ || received_.size() >= count; });
    return received_;
}

std::string TcpReceiver::waitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return ended_; });
    return received_;
}

bool TcpReceiver::handshakeFailed() {
    std::lock_guard lock(mutex_);
    return handshakeFailed_;
}
