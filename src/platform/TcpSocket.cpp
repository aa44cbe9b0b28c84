#include "platform/TcpSocket.h"

#include <atomic>
#include <deque>
#include <variant>

#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/SocketQueue.h"

namespace {

struct StartTls {};
using Step = std::variant<Data, StartTls>;

}  // namespace

// Lives on the socket queue's thread (except `requested`); every handler holds it, so it outlasts its owner.
// Writes and the TLS start wait in one queue, so each write goes out in the clear or secured exactly as
// its place relative to startTLS() says, and in the order it was made.
struct TcpSocket::Impl : std::enable_shared_from_this<TcpSocket::Impl> {
    enum class State { idle, connecting, connected, failed, closed };

    explicit Impl(asio::io_context& context) : resolver(context), socket(context) {}

    void connect(const std::string& toHost, std::uint16_t port) {
        if (state != State::idle) return;
        host = toHost;
        state = State::connecting;
        resolver.async_resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service,
                               [self = shared_from_this()](const asio::error_code& error,
                                                           const asio::ip::tcp::resolver::results_type& results) {
                                   self->resolved(error, results);
                               });
    }

    void resolved(const asio::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
        if (state != State::connecting) return;
        if (error) return fail();
        asio::async_connect(socket, results,
                            [self = shared_from_this()](const asio::error_code& connectError,
                                                        const asio::ip::tcp::endpoint&) {
                                self->connected(connectError);
                            });
    }

    void connected(const asio::error_code& error) {
        if (state != State::connecting) return;
        if (error) return fail();
        state = State::connected;
        next();
    }

    void enqueue(Step step) {
        if (state == State::failed || state == State::closed) return;
        steps.push_back(std::move(step));
        next();
    }

    void next() {
        if (state != State::connected || busy || steps.empty()) return;
        busy = true;
        Step step = std::move(steps.front());
        steps.pop_front();
        if (auto* bytes = std::get_if<Data>(&step)) return write(std::move(*bytes));
        handshake();
    }

    void write(Data bytes) {
        auto buffer = std::make_shared<Data>(std::move(bytes));
        auto done = [self = shared_from_this(), buffer](const asio::error_code& error, std::size_t) {
            self->stepDone(error);
        };
        if (tls)
            asio::async_write(*tls, asio::buffer(*buffer), done);
        else
            asio::async_write(socket, asio::buffer(*buffer), done);
    }

    void handshake() {
        if (tls) return stepDone({});
        if (!prepareTls()) return fail();
        tls->async_handshake(asio::ssl::stream_base::client,
                             [self = shared_from_this()](const asio::error_code& error) { self->stepDone(error); });
    }

    // The peer must chain to a trusted authority (system store, or SSL_CERT_FILE) and name the host that
    // was asked for: an IP address is matched against the certificate's IP entries, a name against its
    // DNS entries (and sent as SNI).
    bool prepareTls() {
        tlsContext.emplace(asio::ssl::context::tls_client);
        asio::error_code error;
        tlsContext->set_default_verify_paths(error);
        if (error) return false;
        tlsContext->set_verify_mode(asio::ssl::verify_peer, error);
        if (error) return false;
        tls.emplace(socket, *tlsContext);
        SSL* ssl = tls->native_handle();
        X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
        asio::error_code notAnAddress;
        asio::ip::make_address(host, notAnAddress);
        if (!notAnAddress) return X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1;
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0) == 1 &&
               SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    }

    void stepDone(const asio::error_code& error) {
        if (state != State::connected) return;
        busy = false;
        if (error) return fail();
        next();
    }

    // No retry: once the connection is lost, later writes go nowhere.
    void fail() {
        if (state == State::closed) return;
        state = State::failed;
        shutDown();
    }

    void disconnect() {
        state = State::closed;
        shutDown();
    }

    void shutDown() {
        steps.clear();
        resolver.cancel();
        asio::error_code ignored;
        socket.close(ignored);
    }

    std::atomic<bool> requested{false};
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;
    std::optional<asio::ssl::context> tlsContext;
    std::optional<asio::ssl::stream<asio::ip::tcp::socket&>> tls;
    std::deque<Step> steps;
    std::string host;
    State state = State::idle;
    bool busy = false;
};

TcpSocket::TcpSocket() : queue_(SocketQueue::shared()), impl_(std::make_shared<Impl>(queue_->context())) {}

TcpSocket::~TcpSocket() {
    if (ofThisProcess()) {
        disconnect();
        return;
    }
    // Leaked on purpose: the parent's queue has no thread in this process, and its locks may have been
    // held by the parent's threads at the fork, so neither it nor the socket bound to it may be touched.
    new std::shared_ptr<Impl>(std::move(impl_));
    new std::shared_ptr<SocketQueue>(std::move(queue_));
}

bool TcpSocket::ofThisProcess() const { return queue_->ownedByThisProcess(); }

namespace {

std::optional<std::string> requestProblem(const std::string& host, std::uint16_t port) {
    if (host.empty()) return "Invalid host parameter (empty). Should be a domain name or IP address string.";
    if (port == 0) return "Invalid port parameter (0).";
    return std::nullopt;
}

}  // namespace

// A request that fails at once leaves the socket failed like one that fails later, so writes that follow
// are dropped instead of piling up for a connection that will never come.
std::optional<std::string> TcpSocket::connect(const std::string& host, std::uint16_t port) {
    if (!ofThisProcess()) return "The socket was made by the parent process.";
    if (impl_->requested.exchange(true)) return "A socket makes one connection request only.";
    auto problem = requestProblem(host, port);
    if (problem) {
        asio::post(queue_->context(), [impl = impl_] { impl->fail(); });
        return problem;
    }
    asio::post(queue_->context(), [impl = impl_, host, port] { impl->connect(host, port); });
    return std::nullopt;
}

void TcpSocket::startTLS() {
    if (!ofThisProcess()) return;
    asio::post(queue_->context(), [impl = impl_] { impl->enqueue(StartTls{}); });
}

void TcpSocket::write(Data bytes) {
    if (!ofThisProcess()) return;
    asio::post(queue_->context(),
               [impl = impl_, bytes = std::move(bytes)]() mutable { impl->enqueue(std::move(bytes)); });
}

void TcpSocket::disconnect() {
    if (!ofThisProcess()) return;
    asio::post(queue_->context(), [impl = impl_] { impl->disconnect(); });
}
