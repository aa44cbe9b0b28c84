#include "support/LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <openssl/pem.h>

namespace {

template <typename Object>
using Owned = std::unique_ptr<Object, void (*)(Object*)>;

Owned<BIO> memoryOf(const std::string& pem) {
    return Owned<BIO>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), [](BIO* bio) { BIO_free(bio); });
}

// A client that hangs up before the answer must not end the whole test program through SIGPIPE: the server's
// threads (the library's workers are started from this one and inherit the mask) get EPIPE instead.
void blockBrokenPipeSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool isAcceptedConnectionOf(int socket, std::uint16_t port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) return false;
    if (local.sin_port != htons(port) || local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return false;
    sockaddr_in peer{};
    length = sizeof peer;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// A worker keeps an idle kept-alive connection for the whole keep-alive time-out, stop() or not; shutting the
// connections down lets the server stop at once. Each descriptor is checked and shut down through a duplicate
// of its own, so a descriptor that is closed and reused meanwhile is never touched by mistake.
void shutDownConnectionsTo(std::uint16_t port) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const int duplicate = fcntl(std::atoi(entry.path().filename().c_str()), F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) continue;
        if (isAcceptedConnectionOf(duplicate, port)) shutdown(duplicate, SHUT_RDWR);
        close(duplicate);
    }
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer(const IssuedCertificate& certificate, std::size_t workers) {
    auto certificateBio = memoryOf(certificate.certificatePem);
    auto keyBio = memoryOf(certificate.privateKeyPem);
    CertificatePointer parsedCertificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr), X509_free);
    KeyPointer key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!parsedCertificate || !key) throw std::runtime_error("loopback HTTPS server: unreadable certificate or key");
    server_ = std::make_unique<httplib::SSLServer>(parsedCertificate.get(), key.get());
    if (!server_->is_valid()) throw std::runtime_error("loopback HTTPS server: TLS set-up failed");
    server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // Headers and body go out as separate writes: without this, Nagle holds the body back ~40 ms.
    server_->set_tcp_nodelay(true);
}

LoopbackHttpsServer::~LoopbackHttpsServer() { stop(); }

// The socket listens once bound, so clients may connect as soon as the port is known; waiting for the accept
// loop to run only makes sure that stop() reaches it.
void LoopbackHttpsServer::start() {
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("loopback HTTPS server: cannot bind to 127.0.0.1");
    port_ = static_cast<std::uint16_t>(port);
    thread_ = std::thread([this] { listen(); });
    for (;;) {
        if (server_->is_running()) return;
        {
            std::lock_guard lock(mutex_);
            if (listenEnded_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
    throw std::runtime_error("loopback HTTPS server: cannot listen");
}

void LoopbackHttpsServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    shutDownConnectionsTo(port_);
    thread_.join();
}

void LoopbackHttpsServer::listen() {
    blockBrokenPipeSignal();
    server_->listen_after_bind();
    std::lock_guard lock(mutex_);
    listenEnded_ = true;
}

// The socket's place is taken by /dev/null, so the socket itself closes at once (with a reset, since it
// lingers for no time) while the library's later writes and its own close of the descriptor go nowhere.
void LoopbackHttpsServer::dropConnection(const httplib::Request& request) {
    const int socket = SSL_get_fd(request.ssl);
    const linger abortive{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(nothing, socket);
    close(nothing);
}
