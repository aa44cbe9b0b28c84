/*
 * Sends each log message to a remote syslog host as one line, over TCP (optionally with TLS) or
 * over UDP. The socket is created for the first message that needs it and kept until disconnect().
 * A line carries the syslog priority, the UTC timestamp, the machine and program names, the call
 * site coloured with ANSI escapes, and the message with its outer line breaks stripped. While port
 * is 0 or host is absent, nothing is opened or sent.
 */
#include "core/PapertrailLogger.h"

#include "platform/Console.h"

#include <array>
#include <iostream>
#include <string_view>

#include "platform/Bundle.h"
#include "platform/DateFormatter.h"
#include "platform/FilePath.h"

namespace {

constexpr const char* className = "PapertrailLogger";
constexpr std::string_view cyan = "\x1b[0;36m";
constexpr std::string_view magenta = "\x1b[0;35m";
constexpr std::string_view reset = "\x1b[0m";

// The line-break characters, as UTF-8: LF, CR, VT, FF, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
constexpr std::array<std::string_view, 7> lineBreaks = {"\n", "\r", "\v", "\f", "\xc2\x85", "\xe2\x80\xa8",
                                                        "\xe2\x80\xa9"};

// No break in the list is a prefix of another, so the order tried does not matter; "\r\n" goes as
// two breaks over two passes of the caller's loop.
std::size_t leadingLineBreak(std::string_view text) {
    for (std::string_view lineBreak : lineBreaks)
        if (text.starts_with(lineBreak)) return lineBreak.size();
    return 0;
}

std::size_t trailingLineBreak(std::string_view text) {
    for (std::string_view lineBreak : lineBreaks)
        if (text.ends_with(lineBreak)) return lineBreak.size();
    return 0;
}

// Whole characters only: the bytes of a multi-byte line break are never split, and no other character
// can end in them in well-formed UTF-8.
std::string_view trimmingLineBreaks(std::string_view text) {
    while (std::size_t length = leadingLineBreak(text)) text.remove_prefix(length);
    while (std::size_t length = trailingLineBreak(text)) text.remove_suffix(length);
    // For "\r\nboot\n" the result is "boot"; breaks inside the text stay.
    return text;
}

// Syslog's facility times eight plus severity, with facility 1: 11 is severity 3, 12 is 4, 14 is
// 6, and any other flag gets 15, severity 7.
std::string priority(LogFlag flag) {
    switch (flag) {
    case LogFlag::error: return "11";
    case LogFlag::warning: return "12";
    case LogFlag::info: return "14";
    default: return "15";
    }
}

std::string bundleValue(const char* key) { return Bundle::main().string(key).value_or(""); }

// A missing key counts as empty, so with none of the three found the name is "--".
std::string defaultProgramName() {
    return bundleValue("CFBundleExecutable") + "-" + bundleValue("CFBundleShortVersionString") + "-" +
           bundleValue("CFBundleVersion");
}

void print(const std::string& text) { printConsoleLine(std::string("[") + className + "] " + text); }

}  // namespace

PapertrailLogger::PapertrailLogger() : programName(defaultProgramName()) {}

void PapertrailLogger::log(const LogMessage& message) {
    if (port == 0 || !host) return;
    Data line = dataFromString(formatMessage(message));
    // The transport is chosen per message; a socket of the other kind stays open until
    // disconnect().
    if (tcp) {
        checkTcpSocket();
        if (tcpSocket) tcpSocket->write(std::move(line));
    } else {
        checkUdpSocket();
        if (udpSocket) udpSocket->send(std::move(line), *host, port);
    }
}

void PapertrailLogger::disconnect() {
    if (tcpSocket) tcpSocket->disconnect();
    tcpSocket.reset();
    if (udpSocket) udpSocket->close();
    udpSocket.reset();
}

void PapertrailLogger::checkTcpSocket() {
    if (tcpSocket) return;
    if (port == 0 || !host) return;
    tcpSocket = std::make_unique<TcpSocket>();
    if (debug) print("Connecting to Papertrail (" + *host + ":" + std::to_string(port) + ")");
    // The socket is kept even when connect reports an error, so it is not made again before
    // disconnect().
    if (auto error = tcpSocket->connect(*host, port)) print("Error connecting Papertrail (" + *error + ")");
    if (tls) {
        if (debug) print("Starting TLS");
        tcpSocket->startTLS();
    }
}

// UDP needs no connection: host and port go with each send.
void PapertrailLogger::checkUdpSocket() {
    if (udpSocket) return;
    udpSocket = std::make_unique<UdpSocket>();
}

std::string PapertrailLogger::formatMessage(const LogMessage& message) const {
    const CallSite& site = message.callSite;
    std::string line;
    line.append("<").append(priority(message.flag)).append(">");
    line.append(iso8601UtcString(message.timestamp));
    line.append(" ").append(machineName).append(" ");
    line.append(programName).append(": ");
    line.append(cyan).append(lastPathComponent(site.file)).append(":").append(std::to_string(site.line));
    line.append(reset).append(" ").append(magenta);
    line.append(site.function.value_or("-"));
    line.append(reset).append(" ");
    line.append(trimmingLineBreaks(message.message));
    // After the trim this is the only line break at the end of the line, though breaks inside the
    // message remain.
    line.append("\n");
    return line;
}
