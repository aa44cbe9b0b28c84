#include "platform/UdpSocket.h"

#include <deque>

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
        resolver.async_resolve(next.host, std::to_string(next.port), asio::ip::udp::resolver::numeric_service,
                               [self = shared_from_this()](const asio::error_code& error,
                                                           const asio::ip::udp::resolver::results_type& results) {
                                   self->resolved(error, results);
                               });
    }

    void resolved(const asio::error_code& error, const asio::ip::udp::resolver::results_type& results) {
        if (closed) return;
        if (error || results.empty()) return finish();
        asio::ip::udp::endpoint endpoint = results.begin()->endpoint();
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
    bool closed = false;
};

UdpSocket::UdpSocket() : queue_(SocketQueue::shared()), impl_(std::make_shared<Impl>(queue_->context())) {}

// Datagrams still waiting go out: the queue, if this socket held it last, ends only after they have.
UdpSocket::~UdpSocket() = default;

void UdpSocket::send(Data datagram, const std::string& host, std::uint16_t port) {
    asio::post(queue_->context(),
               [impl = impl_, datagram = Impl::Datagram{std::move(datagram), host, port}]() mutable {
                   impl->enqueue(std::move(datagram));
               });
}

void UdpSocket::close() {
    asio::post(queue_->context(), [impl = impl_] { impl->close(); });
}
