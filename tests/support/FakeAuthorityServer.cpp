/*
 * Serves a fake OAuth authority and remote-signature service over HTTPS on loopback for tests.
 * Every route goes through recorded, which logs the request before the member handler answers it.
 * Handlers and test-side setters share identities, listings, tokens, the user and the fault
 * switches under one mutex; OAuth state is delegated to oauth_. The constructor writes the CA
 * file, then builds, routes and starts the server. The destructor wakes any delayed answer before
 * stopping it.
 */
#include "support/FakeAuthorityServer.h"

#include <algorithm>
#include <random>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <variant>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "support/LoginPage.h"
#include "support/RawSignatureRequest.h"

namespace {

// Enough workers for many concurrent clients, each of which may hold a worker with a kept-alive connection.
constexpr std::size_t kWorkerThreads = 32;
// Applied to the server so that one connection may carry up to this many requests before it is
// closed.
constexpr std::size_t kKeepAliveMaxCount = 1000;

// Headers the library adds to every request on its own; they never travelled on the wire.
constexpr std::string_view kLibraryHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

// Writes in binary mode and throws when the stream has failed after the write.
void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
    if (!file) throw std::runtime_error("fake authority server: cannot write " + path.string());
}

// Answers a JSON body of the form {"error": message} with the given status.
void answerError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

// RFC 6749, section 5.2.
void answerOAuthError(httplib::Response& response, int status, const std::string& error,
                      const std::string& description) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(nlohmann::json{{"error", error}, {"error_description", description}}.dump(),
                         "application/json");
}

void answerPage(httplib::Response& response, int status, const std::string& html) {
    response.status = status;
    response.set_content(html, "text/html; charset=utf-8");
}

// An absent parameter and an empty one both give the empty text, so callers treat them alike.
std::string paramOf(const httplib::Request& request, const std::string& name) {
    return request.has_param(name.c_str()) ? request.get_param_value(name.c_str()) : std::string();
}

// Strips only space characters, not other whitespace.
std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Every value that the request's Cookie headers give the named cookie.
std::vector<std::string> cookieValues(const httplib::Request& request, std::string_view name) {
    // Example: the headers "A=1; KALVOR_SESSION=x" and "KALVOR_SESSION=y" give {"x", "y"} for the
    // session cookie. Names compare exactly, and a pair without '=' is skipped.
    std::vector<std::string> values;
    const std::size_t headers = request.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < headers; ++i) {
        const std::string header = request.get_header_value("Cookie", i);
        std::string_view rest = header;
        while (!rest.empty()) {
            const auto end = std::min(rest.find(';'), rest.size());
            const auto pair = trimmedBlanks(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const auto equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == name)
                values.emplace_back(pair.substr(equals + 1));
        }
    }
    return values;
}

// Every bearer-protected resource answers a missing or unknown token with this 401 and its Bearer
// challenge.
void answerUnauthorized(httplib::Response& response) {
    response.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    answerError(response, 401, "invalid_token");
}

// Each byte is the low byte of one random_device draw.
std::string randomBytes(std::size_t count) {
    std::random_device source;
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(source());
    return bytes;
}

// A body that starts like the user resource and breaks off, as a truncated or garbled answer does.
constexpr const char* kMalformedUserJson = "{\"name\": \"ANA PEREZ GARCIA\", \"sign_identities\": [{\"id\": ";
constexpr const char* kLoginRefused = "Usuario o contraseña incorrectos";

}  // namespace

// Gives the empty text when the header is absent.
std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

// caFile_ is built from folder_, which is declared before it, so the folder already exists. Routes
// are added before start, so no request reaches an unrouted server.
FakeAuthorityServer::FakeAuthorityServer(FakeAuthorityServerOptions options) : caFile_(folder_ / "ca.pem") {
    writeFile(caFile_, authority_.certificatePem());
    // With the option set, a fresh CA, discarded right after, issues the TLS certificate. A client
    // trusting caFile() then refuses the connection.
    const IssuedCertificate tls = options.untrustedCertificate ? TestCertificateAuthority().issueServerCertificate()
                                                               : authority_.issueServerCertificate();
    server_ = std::make_unique<LoopbackHttpsServer>(tls, kWorkerThreads);
    server_->server().set_keep_alive_max_count(kKeepAliveMaxCount);
    route();
    server_->start();
}

// stopped_ is set under the lock so that a handler waiting in faultAfterDelay sees it and returns
// before the server is stopped.
FakeAuthorityServer::~FakeAuthorityServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->stop();
}

// Resources go before the catch-all routes: the first pattern that matches serves the request.
void FakeAuthorityServer::route() {
    // The sign-identities route captures the id as matches[1]. The ".*" routes come last so that
    // they catch only what no resource matched, answering 404.
    server_->server().Post(kRawSignaturePath, recorded(&FakeAuthorityServer::rawSignature));
    server_->server().Get(kAuthorizePath, recorded(&FakeAuthorityServer::authorize));
    server_->server().Get(kLoginPath, recorded(&FakeAuthorityServer::loginPage));
    server_->server().Post(kLoginPath, recorded(&FakeAuthorityServer::login));
    server_->server().Post(kTokenPath, recorded(&FakeAuthorityServer::token));
    server_->server().Get(kUserPath, recorded(&FakeAuthorityServer::userResource));
    server_->server().Get(std::string(kSignIdentitiesPath) + "([^/]+)", recorded(&FakeAuthorityServer::signIdentity));
    server_->server().Get(".*", recorded(&FakeAuthorityServer::notFound));
    server_->server().Post(".*", recorded(&FakeAuthorityServer::notFound));
    server_->server().Put(".*", recorded(&FakeAuthorityServer::notFound));
    server_->server().Delete(".*", recorded(&FakeAuthorityServer::notFound));
}

std::string FakeAuthorityServer::baseUrl() const { return server_->baseUrl(); }

// The identity is built before the lock is taken. A duplicate id throws before the order and
// listings change, so the three containers stay in step. The returned reference stays valid while
// identities_ holds it, and nothing removes it.
const FakeSignIdentity& FakeAuthorityServer::addIdentity(const std::string& id, SignIdentityKind kind,
                                                         std::vector<std::string> subjectFields) {
    auto identity = std::make_shared<const FakeSignIdentity>(id, kind, authority_, std::move(subjectFields));
    std::lock_guard lock(mutex_);
    if (!identities_.emplace(id, identity).second) {
        throw std::invalid_argument("fake authority server: identity " + id + " exists");
    }
    // identityOrder_ keeps the order of addition, which the user resource lists.
    identityOrder_.push_back(id);
    listings_.emplace(id, IdentityListing{});
    return *identity;
}

std::string FakeAuthorityServer::identityUrl(const std::string& id) const {
    return baseUrl() + std::string(kSignIdentitiesPath).substr(1) + percentEncode(id);
}

void FakeAuthorityServer::setIdentityLabels(const std::string& id, std::vector<std::string> labels) {
    std::lock_guard lock(mutex_);
    listingOf(id).labels = std::move(labels);
}

void FakeAuthorityServer::setIdentityEnabled(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex_);
    listingOf(id).enabled = enabled;
}

// Called with the mutex held.
IdentityListing& FakeAuthorityServer::listingOf(const std::string& id) {
    const auto found = listings_.find(id);
    if (found == listings_.end()) throw std::out_of_range("fake authority server: no identity " + id);
    return found->second;
}

const FakeSignIdentity& FakeAuthorityServer::identity(const std::string& id) const {
    const auto found = findIdentity(id);
    if (!found) throw std::out_of_range("fake authority server: no identity " + id);
    return *found;
}

// Returns a shared pointer, so a handler can keep using the identity after the lock is released.
std::shared_ptr<const FakeSignIdentity> FakeAuthorityServer::findIdentity(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = identities_.find(id);
    return found == identities_.end() ? nullptr : found->second;
}

void FakeAuthorityServer::acceptToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.insert(token);
}

void FakeAuthorityServer::setUser(FakeUser user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
}

FakeUser FakeAuthorityServer::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

// The OAuth setters and issuedTokens go straight to oauth_, without taking mutex_.
void FakeAuthorityServer::setOAuthClient(std::string clientId, std::string clientSecret) {
    oauth_.setClient(std::move(clientId), std::move(clientSecret));
}

void FakeAuthorityServer::setLoginCredentials(std::string username, std::string password) {
    oauth_.setLoginCredentials(std::move(username), std::move(password));
}

void FakeAuthorityServer::setTokenLifetime(std::chrono::seconds lifetime) { oauth_.setTokenLifetime(lifetime); }

std::vector<std::string> FakeAuthorityServer::issuedTokens() const { return oauth_.issuedTokens(); }

void FakeAuthorityServer::setUserResourceFault(UserResourceFault fault) {
    std::lock_guard lock(mutex_);
    userFault_ = fault;
}

void FakeAuthorityServer::setSessionExpired(bool expired) {
    std::lock_guard lock(mutex_);
    sessionExpired_ = expired;
}

void FakeAuthorityServer::setSessionStillValid(bool valid) {
    std::lock_guard lock(mutex_);
    sessionStillValid_ = valid;
}

bool FakeAuthorityServer::isSessionStillValid() const {
    std::lock_guard lock(mutex_);
    return sessionStillValid_;
}

bool FakeAuthorityServer::isSessionExpired() const {
    std::lock_guard lock(mutex_);
    return sessionExpired_;
}

UserResourceFault FakeAuthorityServer::userResourceFault() const {
    std::lock_guard lock(mutex_);
    return userFault_;
}

void FakeAuthorityServer::setFault(ServerFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void FakeAuthorityServer::setResponseDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

// Resets only the switches; tokens, identities, the user and recorded requests stay.
void FakeAuthorityServer::clearFaults() {
    std::lock_guard lock(mutex_);
    fault_ = ServerFault::None;
    delay_ = std::chrono::milliseconds(0);
    userFault_ = UserResourceFault::None;
    sessionExpired_ = false;
    sessionStillValid_ = false;
}

// Returns a copy, so the caller can read it while handlers keep recording.
std::vector<RecordedRequest> FakeAuthorityServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeAuthorityServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Capturing this is sound only while the server runs; server_ is declared last, so it is destroyed
// first. The request is recorded before the handler runs, so faulted and dropped requests are
// logged too.
httplib::Server::Handler FakeAuthorityServer::recorded(Resource resource) {
    return [this, resource](const httplib::Request& request, httplib::Response& response) {
        record(request);
        (this->*resource)(request, response);
    };
}

void FakeAuthorityServer::record(const httplib::Request& request) {
    // The timestamp and the client port let tests order requests and tell kept-alive connections
    // apart.
    RecordedRequest entry{request.method, request.path, request.headers, request.body, std::chrono::system_clock::now(),
                          request.remote_port};
    // The library's own headers are removed, so that headers hold only what the client sent.
    for (const auto name : kLibraryHeaders) entry.headers.erase(std::string(name));
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(entry));
}

void FakeAuthorityServer::notFound(const httplib::Request&, httplib::Response& response) {
    answerError(response, 404, "no such resource");
}

// Order of checks: the delay, then faults that ignore the request, then the bearer, then parsing
// and signing, then faults that reshape a successful answer. Example: CreatedWithBody with a valid
// request gives 201 with the real signature. With an invalid bearer it still gives 401.
void FakeAuthorityServer::rawSignature(const httplib::Request& request, httplib::Response& response) {
    const ServerFault fault = faultAfterDelay();
    switch (fault) {
        // Dropping the connection leaves the response unset; the client sees a reset with no
        // answer.
        case ServerFault::DropConnection: return LoopbackHttpsServer::dropConnection(request);
        case ServerFault::Unauthorized: return answerUnauthorized(response);
        case ServerFault::InternalError: return answerError(response, 500, "internal_error");
        default: break;
    }
    if (!hasAcceptedBearer(request)) return answerUnauthorized(response);
    auto signature = signatureFor(request, response);
    if (!signature) return;
    response.status = fault == ServerFault::CreatedWithBody ? 201 : 200;
    if (fault == ServerFault::RandomSignature) *signature = randomBytes(signature->size());
    response.set_content(fault == ServerFault::EmptyBody ? std::string() : *signature, "application/octet-stream");
}

// The delay ends early when the server stops, so that a slow answer never holds up the destructor.
ServerFault FakeAuthorityServer::faultAfterDelay() {
    std::unique_lock lock(mutex_);
    stopping_.wait_for(lock, delay_, [this] { return stopped_; });
    return fault_;
}

// A request with two Authorization headers is refused even if one holds a valid token. The "Bearer
// " prefix is compared case-sensitively.
bool FakeAuthorityServer::hasAcceptedBearer(const httplib::Request& request) const {
    constexpr std::string_view prefix = "Bearer ";
    if (request.get_header_value_count("Authorization") != 1) return false;
    const std::string authorization = request.get_header_value("Authorization");
    if (!authorization.starts_with(prefix)) return false;
    std::lock_guard lock(mutex_);
    return tokens_.contains(authorization.substr(prefix.size()));
}

// The signature, or nothing after answering 400 with the reason.
std::optional<std::string> FakeAuthorityServer::signatureFor(const httplib::Request& request,
                                                             httplib::Response& response) const {
    const auto parsed = RawSignatureRequest::parse(request.body);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
        answerError(response, 400, *reason);
        return std::nullopt;
    }
    const auto& signing = std::get<RawSignatureRequest>(parsed);
    const auto identity = findIdentity(signing.signIdentityId);
    if (!identity) {
        answerError(response, 400, "unknown sign_identity_id");
        return std::nullopt;
    }
    if (!identity->accepts(signing.algorithm)) {
        answerError(response, 400, "signature_algorithm does not fit the identity's key");
        return std::nullopt;
    }
    auto signature = identity->sign(signing.algorithm, signing.input);
    if (!signature) answerError(response, 400, "the input cannot be signed with this signature_algorithm");
    return signature;
}

// With a session the browser goes straight back to the application; without one it gets the login page. An
// expired session sends it on to the login page's own address, which the application watches for.
void FakeAuthorityServer::authorize(const httplib::Request& request, httplib::Response& response) {
    const auto authorization = AuthorizeRequest::fromParams(request.params);
    if (const auto problem = oauth_.problemWith(authorization)) return answerError(response, 400, *problem);
    if (isSessionExpired()) {
        const std::string origin = baseUrl().substr(0, baseUrl().size() - 1);
        return response.set_redirect(origin + kLoginPath + "?" + formEncode(authorization.fields()), 302);
    }
    if (isSessionStillValid() || hasValidSession(request)) return grantCode(authorization, response);
    answerPage(response, 200, renderLoginPage(authorization, kLoginPath, ""));
}

void FakeAuthorityServer::loginPage(const httplib::Request& request, httplib::Response& response) {
    const auto authorization = AuthorizeRequest::fromParams(request.params);
    if (const auto problem = oauth_.problemWith(authorization)) return answerError(response, 400, *problem);
    answerPage(response, 200, renderLoginPage(authorization, kLoginPath, ""));
}

// A refused login answers 401 with the form again and the refusal message. An accepted one sets
// the session cookie and redirects with a code in the same response.
void FakeAuthorityServer::login(const httplib::Request& request, httplib::Response& response) {
    const auto authorization = AuthorizeRequest::fromParams(request.params);
    if (const auto problem = oauth_.problemWith(authorization)) return answerError(response, 400, *problem);
    if (!oauth_.acceptsLogin(paramOf(request, "username"), paramOf(request, "password"), user().dni)) {
        return answerPage(response, 401, renderLoginPage(authorization, kLoginPath, kLoginRefused));
    }
    response.set_header("Set-Cookie",
                        std::string(kSessionCookie) + "=" + oauth_.openSession() + "; Path=/; Secure; HttpOnly");
    grantCode(authorization, response);
}

void FakeAuthorityServer::grantCode(const AuthorizeRequest& authorization, httplib::Response& response) {
    response.set_redirect(authorization.redirectWithCode(oauth_.grantCode(authorization)), 302);
}

// Passes when any of the session cookie values is one oauth_ recognizes, so a stale cookie beside
// a valid one still passes.
bool FakeAuthorityServer::hasValidSession(const httplib::Request& request) const {
    const auto sessions = cookieValues(request, kSessionCookie);
    return std::any_of(sessions.begin(), sessions.end(), [this](const std::string& s) { return oauth_.hasSession(s); });
}

// Client authentication comes first, so a bad client gets 401 invalid_client whatever its
// parameters. Then missing parameters give invalid_request, another grant type gives
// unsupported_grant_type, and a failed exchange returns its error.
void FakeAuthorityServer::token(const httplib::Request& request, httplib::Response& response) {
    if (!oauth_.authenticatesClient(request.get_header_value("Authorization"))) {
        response.set_header("WWW-Authenticate", "Basic realm=\"kalvor\"");
        return answerOAuthError(response, 401, "invalid_client", "client authentication failed");
    }
    const std::string grantType = paramOf(request, "grant_type");
    const std::string code = paramOf(request, "code");
    if (grantType.empty() || code.empty()) {
        return answerOAuthError(response, 400, "invalid_request", "grant_type and code are required");
    }
    if (grantType != "authorization_code") {
        return answerOAuthError(response, 400, "unsupported_grant_type", grantType);
    }
    const auto exchanged = oauth_.exchange(code, paramOf(request, "redirect_uri"));
    if (const auto* error = std::get_if<std::string>(&exchanged)) {
        return answerOAuthError(response, 400, *error, "the code is unknown, spent or for another redirect_uri");
    }
    const auto& issued = std::get<IssuedToken>(exchanged);
    // The issued token is added to tokens_, so the bearer-protected resources accept it at once.
    acceptToken(issued.accessToken);
    response.set_header("Cache-Control", "no-store");
    response.set_header("Pragma", "no-cache");
    response.set_content(nlohmann::json{{"access_token", issued.accessToken},
                                        {"token_type", "Bearer"},
                                        {"expires_in", issued.expiresIn.count()}}
                             .dump(),
                         "application/json");
}

// The bearer is checked before the fault, so an unauthorized request gets 401 even while a fault
// is set.
void FakeAuthorityServer::userResource(const httplib::Request& request, httplib::Response& response) {
    if (!hasAcceptedBearer(request)) return answerUnauthorized(response);
    const UserResourceFault fault = userResourceFault();
    if (fault == UserResourceFault::MalformedJson) return response.set_content(kMalformedUserJson, "application/json");
    auto user = userJson();
    if (fault == UserResourceFault::WithoutSignIdentities) user.erase("sign_identities");
    response.set_content(user.dump(), "application/json");
}

// Organization is left out when absent. listings_.at cannot miss, because addIdentity fills
// listings_ for every id in identityOrder_.
nlohmann::json FakeAuthorityServer::userJson() const {
    std::lock_guard lock(mutex_);
    nlohmann::json user{{"name", user_.name}, {"dni", user_.dni}};
    if (user_.organization) user["organization"] = *user_.organization;
    auto identities = nlohmann::json::array();
    for (const auto& id : identityOrder_) identities.push_back(listingJson(id, listings_.at(id)));
    user["sign_identities"] = std::move(identities);
    return user;
}

// Both callers hold mutex_ while calling this, so it must not lock it again. identityUrl reads
// only the server's address.
nlohmann::json FakeAuthorityServer::listingJson(const std::string& id, const IdentityListing& listing) const {
    return {{"id", id},
            {"type", "remote"},
            {"labels", listing.labels},
            {"status", {{"value", listing.enabled ? "enabled" : "disabled"}}},
            {"self", identityUrl(id)}};
}

// The listing is looked up because findIdentity found the id, and addIdentity adds both together.
// The certificate is sent as base64 of its DER encoding.
void FakeAuthorityServer::signIdentity(const httplib::Request& request, httplib::Response& response) {
    if (!hasAcceptedBearer(request)) return answerUnauthorized(response);
    const std::string id = request.matches[1];
    const auto identity = findIdentity(id);
    if (!identity) return answerError(response, 404, "no such sign identity");
    nlohmann::json listing;
    {
        std::lock_guard lock(mutex_);
        listing = listingJson(id, listings_.at(id));
    }
    listing["details"] = {{"certificate", base64Encode(identity->certificateDer())}};
    response.set_content(nlohmann::json{{"identity", listing}}.dump(), "application/json");
}
