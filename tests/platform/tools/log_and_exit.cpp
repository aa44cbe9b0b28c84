// Logs the given number of messages through the logging framework to a logger that sends each one as a
// UDP datagram, then returns from main at once: whatever was logged must still reach the receiver.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/LogDispatcher.h"
#include "platform/UdpSocket.h"

namespace {

class DatagramLogger : public Logger {
public:
    DatagramLogger(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    void log(const LogMessage& message) override { socket_.send(dataFromString(message.message), host_, port_); }

private:
    UdpSocket socket_;
    std::string host_;
    std::uint16_t port_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    LogDispatcher::shared().add(std::make_shared<DatagramLogger>(argv[1], port));
    for (int index = 0, count = std::atoi(argv[3]); index < count; ++index)
        LogDispatcher::shared().logDebug(std::to_string(index), CallSite{__FILE__, __LINE__, std::string("main")});
    return 0;
}
