#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Logger.h"
#include "platform/TcpSocket.h"
#include "platform/UdpSocket.h"

// Sends every message it receives as one syslog line to the remote log collector: one UDP datagram per
// message, or one write on a TCP connection (with TLS when `tls` holds). Without a host, or with port 0,
// nothing is sent. No outcome of a send is looked at.
class PapertrailLogger : public Logger {
public:
    PapertrailLogger();

    void log(const LogMessage& message) override;

    virtual void disconnect();
    virtual void checkTcpSocket();
    virtual void checkUdpSocket();
    // The line for one message, with its trailing "\n"; the timestamp is the message's own.
    virtual std::string formatMessage(const LogMessage& message) const;

    std::unique_ptr<TcpSocket> tcpSocket;
    std::unique_ptr<UdpSocket> udpSocket;
    std::optional<std::string> host;
    std::uint16_t port = 0;
    bool tcp = false;
    bool udp = false;
    bool tls = true;
    bool debug = false;
    std::string machineName;
    std::string programName;
};
