/*
 * Tests PapertrailLogger: its starting field values, the syslog line built by formatMessage, that
 * log() without a host or port opens no socket, and delivery to local collectors. Delivery is
 * checked over UDP through the LogDispatcher and over TLS on TCP with a certificate from a test
 * authority. Messages share one fixed moment built by messageWith, and the expected program name
 * is assembled from the bundle the same way the logger is expected to do it.
 */
#include "core/PapertrailLogger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "platform/Bundle.h"
#include "platform/LogDispatcher.h"
#include "support/ScopedEnvironment.h"
#include "support/TcpReceiver.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"
#include "support/UdpReceiver.h"

namespace {

using namespace std::chrono;

// The escape character starts the ANSI color sequences the logger wraps around the call site and
// function.
const std::string esc = "\x1b";
// 2026-12-14 05:42:05.678 UTC
const system_clock::time_point moment = sys_days{year{2026} / 12 / 14} + hours{5} + minutes{42} + seconds{5} +
                                        milliseconds{678};

std::string programNameOfThisExecutable() {
    const Bundle& bundle = Bundle::main();
    // A missing bundle key gives an empty part, so the name still has its two dashes.
    return bundle.string("CFBundleExecutable").value_or("") + "-" +
           bundle.string("CFBundleShortVersionString").value_or("") + "-" + bundle.string("CFBundleVersion").value_or("");
}

// "yyyy-MM-ddTHH:mm:ssZ" read back, or absent when the text is not of that form.
std::optional<system_clock::time_point> utcMoment(const std::string& text) {
    // Parsing fails unless strptime consumes the whole text; timegm reads the parts as UTC, not
    // local time.
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return system_clock::from_time_t(timegm(&parts));
}

// The default call site has a full path, and the expected lines show only "AppLogger.cpp:47", so
// formatMessage keeps just the file name.
LogMessage messageWith(LogFlag flag, std::string text, CallSite site = {"/src/core/AppLogger.cpp", 47, "log(_:)"}) {
    return LogMessage{std::move(text), flag, moment, std::move(site)};
}

TEST(PapertrailLoggerTest, StartsWithTheFieldsOfANewLogger) {
    PapertrailLogger logger;
    EXPECT_EQ(logger.tcpSocket, nullptr);
    EXPECT_EQ(logger.udpSocket, nullptr);
    EXPECT_EQ(logger.host, std::nullopt);
    EXPECT_EQ(logger.port, 0);
    EXPECT_FALSE(logger.tcp);
    EXPECT_FALSE(logger.udp);
    EXPECT_TRUE(logger.tls);
    EXPECT_FALSE(logger.debug);
    EXPECT_EQ(logger.machineName, "");
    EXPECT_EQ(logger.programName, programNameOfThisExecutable());
    EXPECT_EQ(logger.programName, "core_tests-" + Bundle::main().string("CFBundleShortVersionString").value() + "-" +
                                      Bundle::main().string("CFBundleVersion").value());
}

// Priorities follow syslog's facility times 8 plus severity with facility 1: error 8+3=11, warning
// 12, info 14, and debug and verbose both 15. The timestamp drops the milliseconds. The double
// space is the empty machineName. Newlines, carriage returns and the other separators in these
// cases are trimmed only at the ends of the text. A message made only of newlines leaves one final
// newline, and format specifiers pass through as literal text.
TEST(PapertrailLoggerTest, FormatsTheSyslogLine) {
    PapertrailLogger logger;
    logger.programName = "Vantreo-2.1-40";
    const std::string head = "2026-12-14T05:42:05Z  Vantreo-2.1-40: " + esc + "[0;36m";
    const std::string site = "AppLogger.cpp:47" + esc + "[0m " + esc + "[0;35mlog(_:)" + esc + "[0m ";
    const struct {
        LogMessage message;
        std::string expected;
    } cases[] = {
        {messageWith(LogFlag::error, "failed"), "<11>" + head + site + "failed\n"},
        {messageWith(LogFlag::warning, "careful"), "<12>" + head + site + "careful\n"},
        {messageWith(LogFlag::info, "note"), "<14>" + head + site + "note\n"},
        {messageWith(LogFlag::debug, "=> LoginView.swift[91] - viewDidAppear(): "),
         "<15>" + head + site + "=> LoginView.swift[91] - viewDidAppear(): \n"},
        {messageWith(LogFlag::verbose, "trace"), "<15>" + head + site + "trace\n"},
        {messageWith(LogFlag::debug, "no function", {"TokenSession.cpp", 7, std::nullopt}),
         "<15>" + head + "TokenSession.cpp:7" + esc + "[0m " + esc + "[0;35m-" + esc + "[0m no function\n"},
        {messageWith(LogFlag::debug, "\r\n\nfirst\nsecond\r\n\n"), "<15>" + head + site + "first\nsecond\n"},
        {messageWith(LogFlag::debug, "\xe2\x80\xa8\v\f\xc2\x85text\xe2\x80\xa9\xe2\x80\xa8"),
         "<15>" + head + site + "text\n"},
        {messageWith(LogFlag::debug, "in\xe2\x80\xa8middle"), "<15>" + head + site + "in\xe2\x80\xa8middle\n"},
        {messageWith(LogFlag::debug, "ends in \xe2\x82\xac"), "<15>" + head + site + "ends in \xe2\x82\xac\n"},
        {messageWith(LogFlag::debug, "100% {} %s"), "<15>" + head + site + "100% {} %s\n"},
        {messageWith(LogFlag::debug, "\n\r\n"), "<15>" + head + site + "\n"},
    };
    for (const auto& each : cases) EXPECT_EQ(logger.formatMessage(each.message), each.expected) << each.expected;
}

TEST(PapertrailLoggerTest, WithoutHostOrPortSendsNothingAndMakesNoSocket) {
    const struct {
        std::optional<std::string> host;
        std::uint16_t port;
        bool tcp;
    } cases[] = {{std::nullopt, 514, false}, {std::nullopt, 514, true}, {"127.0.0.1", 0, false}, {"127.0.0.1", 0, true}};
    for (const auto& each : cases) {
        PapertrailLogger logger;
        logger.host = each.host;
        logger.port = each.port;
        logger.tcp = each.tcp;
        logger.log(messageWith(LogFlag::debug, "dropped"));
        EXPECT_EQ(logger.tcpSocket, nullptr);
        EXPECT_EQ(logger.udpSocket, nullptr);
    }
}

// With an empty host the connection fails, yet the socket is kept and TLS is still started. find
// starts at index 1 to skip the first "Connecting", so a second one would mean the socket had been
// made again.
TEST(PapertrailLoggerTest, ConnectionStepsArePrintedAndAFailedRequestKeepsItsSocket) {
    PapertrailLogger logger;
    logger.host = "";
    logger.port = 514;
    logger.tcp = true;
    logger.debug = true;
    testing::internal::CaptureStdout();
    logger.log(messageWith(LogFlag::debug, "first"));
    logger.log(messageWith(LogFlag::debug, "second"));
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_NE(logger.tcpSocket, nullptr);
    const std::string connecting = "[PapertrailLogger] Connecting to Papertrail (:514)\n";
    const std::string failed = "[PapertrailLogger] Error connecting Papertrail (";
    const std::string starting = "[PapertrailLogger] Starting TLS\n";
    ASSERT_TRUE(printed.starts_with(connecting + failed)) << printed;
    EXPECT_TRUE(printed.ends_with(")\n" + starting)) << printed;
    EXPECT_EQ(printed.find(connecting, 1), std::string::npos) << "the socket is made once";
}

TEST(PapertrailLoggerTest, EachMessageReachesTheCollectorAsOneDatagram) {
    UdpReceiver collector;
    auto logger = std::make_shared<PapertrailLogger>();
    logger->host = "127.0.0.1";
    logger->port = collector.port();
    logger->tcp = false;
    LogDispatcher::shared().add(logger);

    // The line carries whole seconds only, so before is floored to seconds; otherwise a send in
    // the same second could parse as earlier than before.
    auto before = floor<seconds>(system_clock::now());
    LogDispatcher::shared().logDebug("\nfirst\n", CallSite{"/src/core/AppLogger.cpp", 47, std::string("log(_:)")});
    LogDispatcher::shared().log(LogFlag::error, "second\nline", CallSite{"Token.cpp", 9, std::nullopt});
    // flush comes before remove so both queued messages reach the collector before the logger is
    // detached.
    LogDispatcher::shared().flush();
    LogDispatcher::shared().remove(logger);
    auto after = system_clock::now();

    const std::string tails[] = {
        "  " + programNameOfThisExecutable() + ": " + esc + "[0;36mAppLogger.cpp:47" + esc + "[0m " + esc +
            "[0;35mlog(_:)" + esc + "[0m first\n",
        "  " + programNameOfThisExecutable() + ": " + esc + "[0;36mToken.cpp:9" + esc + "[0m " + esc + "[0;35m-" +
            esc + "[0m second\nline\n",
    };
    const std::string priorities[] = {"<15>", "<11>"};
    for (int index = 0; index < 2; ++index) {
        std::optional<std::string> datagram = collector.receive();
        ASSERT_TRUE(datagram.has_value());
        // Each datagram is a 4-character priority, a 20-character timestamp, then the rest; the
        // interior newline of "second\nline" stays inside a single datagram.
        ASSERT_GT(datagram->size(), 24u);
        EXPECT_EQ(datagram->substr(0, 4), priorities[index]);
        std::optional<system_clock::time_point> sent = utcMoment(datagram->substr(4, 20));
        ASSERT_TRUE(sent.has_value()) << *datagram;
        EXPECT_GE(*sent, before);
        EXPECT_LE(*sent, after);
        EXPECT_EQ(datagram->substr(24), tails[index]);
    }
}

TEST(PapertrailLoggerTest, TlsCollectorReceivesTheLinesWrittenBeforeTheConnection) {
    TemporaryDirectory folder;
    TestCertificateAuthority authority;
    // SSL_CERT_FILE names the test authority's certificate so the client can verify the
    // certificate the collector presents.
    std::ofstream(folder / "ca.pem") << authority.certificatePem();
    ScopedEnvironment environment("SSL_CERT_FILE", (folder / "ca.pem").string());
    TcpReceiver collector(authority.issueServerCertificate());

    PapertrailLogger logger;
    logger.host = "127.0.0.1";
    logger.port = collector.port();
    logger.tcp = true;
    const LogMessage messages[] = {messageWith(LogFlag::debug, "first\n"), messageWith(LogFlag::info, "second")};
    for (const LogMessage& message : messages) logger.log(message);
    EXPECT_NE(logger.tcpSocket, nullptr);
    EXPECT_EQ(logger.udpSocket, nullptr);

    // Both lines are logged before any byte is read, so the collector must receive them in order,
    // exactly as formatMessage renders them.
    std::string expected = logger.formatMessage(messages[0]) + logger.formatMessage(messages[1]);
    EXPECT_EQ(collector.waitForBytes(expected.size()), expected);
}

}  // namespace
