#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "support/LoopbackHttpsServer.h"
#include "support/TestCertificateAuthority.h"

// One request as the fake mail service received it.
struct ReceivedMailRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;  // names compare without regard to case
    std::string body;

    // The first value of the header, or the empty text when it is absent.
    std::string header(const std::string& name) const;
    std::size_t headerCount(const std::string& name) const { return headers.count(name); }
};

// How the service misbehaves, whatever the request.
enum class MailServiceFault {
    None,
    DropConnection,  // the connection is reset without a byte of answer
};

// The e-mail service's send API as the problem-report tests need it: HTTPS on 127.0.0.1 at a port the system
// picks, with a throw-away CA. "POST /v3.1/send" with the accepted HTTP Basic credential and a JSON object as
// body is answered 200 with the service's success document (one entry per message, one per recipient); a
// missing or other credential gets 401 and a body that is no JSON object 400, each with the service's error
// document; any other path 404. Every request is recorded. Members may be called from any thread.
class FakeMailService {
public:
    static constexpr const char* kSendPath = "/v3.1/send";

    explicit FakeMailService(std::string acceptedCredential);
    FakeMailService(const FakeMailService&) = delete;
    FakeMailService& operator=(const FakeMailService&) = delete;

    // "127.0.0.1:<port>", as the deployment names the service's host.
    std::string host() const;
    // The CA that clients must trust.
    const TestCertificateAuthority& authority() const { return authority_; }

    void setAcceptedCredential(std::string credential);
    void setFault(MailServiceFault fault);
    // Back to the credential given at construction, no fault and no recorded request.
    void reset();

    std::vector<ReceivedMailRequest> requests() const;
    // Waits until at least `count` requests have been received, at most `timeout`; true when they have.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void serve(const httplib::Request& request, httplib::Response& response);
    void answerSend(const httplib::Request& request, httplib::Response& response);

    const std::string initialCredential_;
    TestCertificateAuthority authority_;

    mutable std::mutex mutex_;
    mutable std::condition_variable received_;
    std::string acceptedCredential_;
    MailServiceFault fault_ = MailServiceFault::None;
    std::vector<ReceivedMailRequest> requests_;
    std::uint64_t nextMessageID_ = 288230376151711744;

    // Last, so that it stops before what its handlers use goes away.
    LoopbackHttpsServer server_;
};
