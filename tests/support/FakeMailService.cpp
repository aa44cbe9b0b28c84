/*
 * Runs a fake HTTPS send API for tests. The constructor routes every GET and POST to serve(),
 * which records the request and then drops the connection, answers 404 or hands over to
 * answerSend() for the credential and body checks. One mutex guards the accepted credential, the
 * fault, the recorded requests and the message counter. After each recording the condition
 * variable wakes waitForRequests().
 */
#include "support/FakeMailService.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Headers the library adds to every request on its own; they never travelled on the wire.
constexpr std::string_view kLibraryHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

constexpr const char* kAuthenticationFailure =
    "API key authentication/authorization failure. You may be unauthorized to access the API or your API key may "
    "be expired. Visit API keys management section to check your keys.";

// Builds the service's JSON error document, in which StatusCode repeats the HTTP status and
// ErrorIdentifier is the same fixed text on every answer.
void answerError(httplib::Response& response, int status, const std::string& code, const std::string& message) {
    response.status = status;
    const Json document = {{"ErrorIdentifier", "00000000-0000-4000-8000-000000000000"},
                           {"ErrorCode", code},
                           {"StatusCode", status},
                           {"ErrorMessage", message}};
    response.set_content(document.dump(), "application/json; charset=UTF-8");
}

// Copies what arrived and strips the headers the library injects, so header checks and counts see
// only what the client sent.
ReceivedMailRequest recordOf(const httplib::Request& request) {
    ReceivedMailRequest received{request.method, request.path, request.headers, request.body};
    for (const auto name : kLibraryHeaders) received.headers.erase(std::string(name));
    return received;
}

}  // namespace

std::string ReceivedMailRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

// Members are built in declaration order, so authority_ exists before server_ asks it for a
// certificate, and initialCredential_ is already set when acceptedCredential_ copies it.
FakeMailService::FakeMailService(std::string acceptedCredential)
    : initialCredential_(std::move(acceptedCredential)),
      acceptedCredential_(initialCredential_),
      server_(authority_.issueServerCertificate()) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
    // The pattern matches any path, so every GET and POST reaches serve(). The routes are
    // registered before start().
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

std::string FakeMailService::host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

void FakeMailService::setAcceptedCredential(std::string credential) {
    std::lock_guard lock(mutex_);
    acceptedCredential_ = std::move(credential);
}

void FakeMailService::setFault(MailServiceFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void FakeMailService::reset() {
    std::lock_guard lock(mutex_);
    acceptedCredential_ = initialCredential_;
    fault_ = MailServiceFault::None;
    requests_.clear();
}

std::vector<ReceivedMailRequest> FakeMailService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeMailService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before any wait, so a count already reached, or a count of 0,
    // returns true at once. Otherwise the call returns false after the timeout.
    return received_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeMailService::serve(const httplib::Request& request, httplib::Response& response) {
    MailServiceFault fault;
    {
        std::lock_guard lock(mutex_);
        // Recording comes first, so dropped requests, 404s and rejected requests are all counted.
        // The fault is copied so the lock can be released before notifying and answering.
        requests_.push_back(recordOf(request));
        fault = fault_;
    }
    received_.notify_all();
    if (fault == MailServiceFault::DropConnection) return LoopbackHttpsServer::dropConnection(request);
    if (request.method != "POST" || request.path != kSendPath) {
        return answerError(response, 404, "mj-0001", "Object not found");
    }
    answerSend(request, response);
}

void FakeMailService::answerSend(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    const std::string expected = "Basic " + acceptedCredential_;
    // The header must occur exactly once and equal "Basic " followed by the credential text
    // verbatim. Credential "abc" expects "Basic abc", and two Authorization headers fail even if
    // one of them matches.
    if (request.get_header_value_count("Authorization") != 1 || request.get_header_value("Authorization") != expected) {
        lock.unlock();
        return answerError(response, 401, "mj-0002", kAuthenticationFailure);
    }
    // With exceptions off, malformed JSON yields a discarded value, which is no object, so it ends
    // in the 400 answer.
    const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("Messages") || !body["Messages"].is_array()) {
        lock.unlock();
        return answerError(response, 400, "mj-0003", "Missing mandatory property: Messages");
    }
    Json messages = Json::array();
    // Non-object messages and recipients are skipped. A message without To still gets a success
    // entry. The lock stays held because nextMessageID_ advances once per recipient.
    for (const Json& message : body["Messages"]) {
        if (!message.is_object()) continue;
        Json to = Json::array();
        for (const Json& recipient : message.value("To", Json::array())) {
            if (!recipient.is_object()) continue;
            const std::uint64_t id = nextMessageID_++;
            to.push_back({{"Email", recipient.value("Email", "")},
                          {"MessageUUID", "6f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + id % 100000000000)},
                          {"MessageID", id},
                          {"MessageHref", "https://api.mailjet.com/v3/REST/message/" + std::to_string(id)}});
        }
        messages.push_back({{"Status", "success"}, {"CustomID", ""}, {"To", to}, {"Cc", Json::array()}, {"Bcc", Json::array()}});
    }
    lock.unlock();
    response.status = 200;
    response.set_content(Json{{"Messages", messages}}.dump(), "application/json; charset=UTF-8");
}
