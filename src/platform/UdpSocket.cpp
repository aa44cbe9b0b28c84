#include "platform/UdpSocket.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>

#include "platform/SocketQueue.h"

// Lives on the socket queue's thread only; every handler holds it, so it outlasts its owner.
struct UdpSocket::Impl : std::enable_shared_from_this<UdpSocket::Impl> {
    struct Datagram {
        Data bytes;
        std::string host;
        std::uint16_t port;
    };

    explicit Impl(asio::io_context& context) : resolver(context), v4(context), v6(context) {}

    // Datagrams go out one after the other, so a later send never overtakes an earlier one whose host
    // takes longer to resolve.
    void enqueue(Datagram datagram) {
        if (closed) return;
        pending.push_back(std::move(datagram));
        if (pending.size() == 1) resolveNext();
    }

    void resolveNext() {
        if (closed || pending.empty()) return;
        const Datagram& next = pending.front();
        if (const Resolution* known = knownResolution(next)) {
            if (known->endpoint) return sendFront(*known->endpoint);
            return finish();
        }
        resolver.async_resolve(next.host, std::to_string(next.port), asio::ip::udp::resolver::numeric_service,
                               [self = shared_from_this()](const asio::error_code& error,
                                                           const asio::ip::udp::resolver::results_type& results) {
                                   self->resolved(error, results);
                               });
    }

    void resolved(const asio::error_code& error, const asio::ip::udp::resolver::results_type& results) {
        if (closed) return;
        std::optional<asio::ip::udp::endpoint> endpoint;
        if (!error && !results.empty()) endpoint = results.begin()->endpoint();
        resolutions[keyOf(pending.front())] = Resolution{endpoint, std::chrono::steady_clock::now()};
        if (!endpoint) return finish();
        sendFront(*endpoint);
    }

    // One collector gets a message per log line: its address is looked up once a minute, not per datagram,
    // and a failed lookup is not repeated for every line either.
    struct Resolution {
        std::optional<asio::ip::udp::endpoint> endpoint;
        std::chrono::steady_clock::time_point at;
    };

    static std::string keyOf(const Datagram& datagram) { return datagram.host + ":" + std::to_string(datagram.port); }

    const Resolution* knownResolution(const Datagram& datagram) const {
        auto found = resolutions.find(keyOf(datagram));
        if (found == resolutions.end()) return nullptr;
        if (std::chrono::steady_clock::now() - found->second.at > std::chrono::minutes(1)) return nullptr;
        return &found->second;
    }

    void sendFront(const asio::ip::udp::endpoint& endpoint) {
        asio::ip::udp::socket& socket = endpoint.protocol() == asio::ip::udp::v4() ? v4 : v6;
        asio::error_code openError;
        if (!socket.is_open()) socket.open(endpoint.protocol(), openError);
        if (openError) return finish();
        auto bytes = std::make_shared<Data>(std::move(pending.front().bytes));
        socket.async_send_to(asio::buffer(*bytes), endpoint,
                             [self = shared_from_this(), bytes](const asio::error_code&, std::size_t) {
                                 if (!self->closed) self->finish();
                             });
    }

    void finish() {
        pending.pop_front();
        resolveNext();
    }

    void close() {
        closed = true;
        pending.clear();
        resolver.cancel();
        asio::error_code ignored;
        v4.close(ignored);
        v6.close(ignored);
    }

    asio::ip::udp::resolver resolver;
    asio::ip::udp::socket v4;
    asio::ip::udp::socket v6;
    std::deque<Datagram> pending;
    std::map<std::string, Resolution> resolutions;
    bool closed = false;
};

UdpSocket::UdpSocket() : queue_(SocketQueue::shared()), impl_(std::make_shared<Impl>(queue_->context())) {}

// Datagrams still waiting go out: the queue, if this socket held it last, ends only after they have.
UdpSocket::~UdpSocket() {
    if (!queue_->ownedByThisProcess()) abandonParentsSocket();
}

// Leaked on purpose: the parent's queue has no thread in this process, and its locks may have been held by
// the parent's threads at the fork, so neither it nor the socket bound to it may be touched or torn down.
void UdpSocket::abandonParentsSocket() {
    new std::shared_ptr<Impl>(std::move(impl_));
    new std::shared_ptr<SocketQueue>(std::move(queue_));
}

void UdpSocket::send(Data datagram, const std::string& host, std::uint16_t port) {
    if (!queue_->ownedByThisProcess()) {
        abandonParentsSocket();
        queue_ = SocketQueue::shared();
        impl_ = std::make_shared<Impl>(queue_->context());
    }
    asio::post(queue_->context(),
               [impl = impl_, datagram = Impl::Datagram{std::move(datagram), host, port}]() mutable {
                   impl->enqueue(std::move(datagram));
               });
}

void UdpSocket::close() {
    if (!queue_->ownedByThisProcess()) return;
    asio::post(queue_->context(), [impl = impl_] { impl->close(); });
}
