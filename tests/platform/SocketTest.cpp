/*
 * Tests UdpSocket, TcpSocket and the TLS mode of TcpSocket against loopback receivers from the
 * test support code. The UDP tests check that each send arrives as one datagram in order, that a
 * send to a host that cannot be resolved is dropped without stopping later sends, and that a
 * forked child can use the parent's socket object. The TCP tests check that writes made before
 * connect are kept and sent afterwards, and that a failed or repeated connect sends nothing extra.
 * The TLS tests trust a temporary authority through SSL_CERT_FILE and expect nothing to arrive
 * when the peer's certificate comes from another authority or names another address.
 */
#include "platform/TcpSocket.h"
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"
#include "support/TcpReceiver.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"
#include "support/UdpReceiver.h"

namespace {

// Runs once for each loopback address listed in INSTANTIATE_TEST_SUITE_P below; GetParam() is the
// host that is both bound and sent to.
class UdpSocketTest : public testing::TestWithParam<const char*> {};

TEST_P(UdpSocketTest, EachSendArrivesAsOneDatagramInOrder) {
    std::unique_ptr<UdpReceiver> receiver;
    // When no receiver can be made for this address, the test is skipped with the reason instead
    // of failing.
    try {
        receiver = std::make_unique<UdpReceiver>(GetParam());
    } catch (const std::exception& error) {
        GTEST_SKIP() << error.what();
    }
    // The second datagram holds two newlines and the third is 1201 bytes long, so each match shows
    // that neither newlines nor size split or merge datagrams.
    const std::string datagrams[] = {"<15>first line\n", "two\nlines\n", std::string(1200, 'x') + "\n"};
    UdpSocket socket;
    for (const std::string& datagram : datagrams) socket.send(dataFromString(datagram), GetParam(), receiver->port());
    // Received in send order; a reordering or a merge would fail one of these comparisons.
    for (const std::string& datagram : datagrams) EXPECT_EQ(receiver->receive(), datagram);
}

INSTANTIATE_TEST_SUITE_P(Loopback, UdpSocketTest, testing::Values("127.0.0.1", "::1"));

TEST(UdpSocketFailureTest, UnresolvableSendIsDroppedAndLaterSendsStillGo) {
    UdpReceiver receiver;
    UdpSocket socket;
    // An empty host cannot be resolved; the send must not throw and must not leave the socket
    // unable to send.
    socket.send(dataFromString("lost"), "", receiver.port());
    socket.send(dataFromString("kept"), "127.0.0.1", receiver.port());
    // Had "lost" arrived it would be received first, so this check also shows that the failed send
    // delivered nothing.
    EXPECT_EQ(receiver.receive(), "kept");
}

// The socket's thread is the parent's: a child made by fork() sends through a socket and a thread of its
// own, and ends without waiting on the parent's.
TEST(UdpSocketForkTest, AForkedChildSendsThroughTheSameSocketObjectAndEndsPromptly) {
    UdpReceiver receiver;
    auto socket = std::make_unique<UdpSocket>();
    // The parent sends before the fork, so the child inherits a socket object that has already
    // been used.
    socket->send(dataFromString("from the parent"), "127.0.0.1", receiver.port());
    ASSERT_EQ(receiver.receive(), "from the parent");

    // The lambda runs in the forked child, whose memory is a copy of the parent's, so resetting
    // socket there destroys only the child's object. The child's return value of 0 is what status
    // is expected to hold.
    const auto status = runInForkedChild(
        [&] {
            socket->send(dataFromString("from the child"), "127.0.0.1", receiver.port());
            socket.reset();  // the datagram goes out before the socket's end returns
            return 0;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(receiver.receive(), "from the child");

    // The child's reset did not touch the parent's socket object, which still sends.
    socket->send(dataFromString("from the parent again"), "127.0.0.1", receiver.port());
    EXPECT_EQ(receiver.receive(), "from the parent again");
}

TEST(TcpSocketTest, WritesMadeBeforeTheConnectionArriveInOrder) {
    TcpReceiver receiver;
    TcpSocket socket;
    // Written before connect; the test expects these bytes to be held and sent first once the
    // connection exists.
    socket.write(dataFromString("one\n"));
    ASSERT_EQ(socket.connect("127.0.0.1", receiver.port()), std::nullopt);
    socket.write(dataFromString("two\n"));
    socket.write(dataFromString("three\n"));
    // 4 + 4 + 6 = 14 bytes, so the receiver waits for all three writes and checks their order.
    EXPECT_EQ(receiver.waitForBytes(14), "one\ntwo\nthree\n");
}

TEST(TcpSocketTest, RequestThatFailsAtOnceAnswersItsErrorAndLaterWritesGoNowhere) {
    TcpReceiver receiver;
    const struct {
        std::string host;
        std::uint16_t port;
    } cases[] = {{"", receiver.port()}, {"127.0.0.1", 0}};
    for (const auto& each : cases) {
        TcpSocket socket;
        auto error = socket.connect(each.host, each.port);
        ASSERT_TRUE(error.has_value()) << each.host << ":" << each.port;
        EXPECT_FALSE(error->empty());
        // Writing to a socket whose connect failed must neither throw nor crash.
        socket.write(dataFromString("dropped"));
    }
    TcpSocket second;
    ASSERT_EQ(second.connect("127.0.0.1", receiver.port()), std::nullopt);
    // A second connect on a socket that is already connected returns an error and does not replace
    // the first connection.
    EXPECT_TRUE(second.connect("127.0.0.1", receiver.port()).has_value()) << "a second request must be refused";
    second.write(dataFromString("only this"));
    // "only this" is 9 bytes and is expected whole on the first connection.
    EXPECT_EQ(receiver.waitForBytes(9), "only this");
}

// A throw-away authority trusted through SSL_CERT_FILE for the life of the fixture.
class TlsSocketTest : public testing::Test {
protected:
    // The body runs after every member is built, so the authority exists before its certificate is
    // written. Members are destroyed in reverse order of declaration, so the environment goes
    // before the folder that holds ca.pem.
    TlsSocketTest() {
        std::ofstream(folder / "ca.pem") << authority.certificatePem();
        environment.set("SSL_CERT_FILE", (folder / "ca.pem").string());
    }

    // Connects, switches to TLS, writes the text and returns what the receiver got, up to
    // text.size() bytes; a refused handshake shows up as an empty result. It uses EXPECT_EQ
    // because gtest's ASSERT macros need a function that returns void.
    static std::string sendOverTls(TcpReceiver& receiver, const std::string& host, const std::string& text) {
        TcpSocket socket;
        EXPECT_EQ(socket.connect(host, receiver.port()), std::nullopt);
        socket.startTLS();
        socket.write(dataFromString(text));
        return receiver.waitForBytes(text.size());
    }

    TemporaryDirectory folder;
    TestCertificateAuthority authority;
    ScopedEnvironment environment;
};

TEST_F(TlsSocketTest, TrustedPeerReceivesTheBytesByAddressAndByName) {
    // The same server certificate is checked once against an address and once against a name, each
    // time with a new receiver.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        TcpReceiver receiver(authority.issueServerCertificate());
        EXPECT_EQ(sendOverTls(receiver, host, "<15>secured line\n"), "<15>secured line\n") << host;
    }
}

TEST_F(TlsSocketTest, PeerFromAnotherAuthorityReceivesNothing) {
    // The stranger's certificate is not in ca.pem, so the handshake must fail and nothing may
    // reach the peer.
    TestCertificateAuthority stranger;
    TcpReceiver receiver(stranger.issueServerCertificate());
    EXPECT_EQ(sendOverTls(receiver, "127.0.0.1", "secret"), "");
    EXPECT_TRUE(receiver.handshakeFailed());
}

TEST_F(TlsSocketTest, PeerWhoseCertificateNamesAnotherAddressReceivesNothing) {
    std::unique_ptr<TcpReceiver> receiver;
    try {
        // The certificate names 127.0.0.1, ::1 and localhost; the listener answers on another loopback address.
        receiver = std::make_unique<TcpReceiver>(authority.issueServerCertificate(), "127.0.0.2");
    } catch (const std::exception& error) {
        // Binding to another loopback address may fail on some systems, and the test is then
        // skipped.
        GTEST_SKIP() << error.what();
    }
    EXPECT_EQ(sendOverTls(*receiver, "127.0.0.2", "secret"), "");
    EXPECT_TRUE(receiver->handshakeFailed());
}

TEST_F(TlsSocketTest, WritesAfterAFailedHandshakeGoNowhere) {
    TestCertificateAuthority stranger;
    TcpReceiver receiver(stranger.issueServerCertificate());
    TcpSocket socket;
    ASSERT_EQ(socket.connect("127.0.0.1", receiver.port()), std::nullopt);
    socket.startTLS();
    socket.write(dataFromString("first"));
    // waitForEnd returns what arrived before the connection ended; an empty result means "first"
    // was never delivered.
    EXPECT_EQ(receiver.waitForEnd(), "");
    // A write after the failed handshake, and the disconnect after it, must neither throw nor send
    // anything.
    socket.write(dataFromString("second"));
    socket.disconnect();
    EXPECT_TRUE(receiver.handshakeFailed());
}

}  // namespace
