#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/FakeOAuthAuthority.h"
#include "support/FakeSignIdentity.h"
#include "support/LoopbackHttpsServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"

// One request as the fake authority received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;  // as the client sent them (names compare without regard to case)
    std::string body;
    std::chrono::system_clock::time_point time;
    int remotePort = -1;  // the client's port: requests on one kept-alive connection share it

    // The first value of the header, or the empty text when it is absent.
    std::string header(const std::string& name) const;
    std::size_t headerCount(const std::string& name) const { return headers.count(name); }
};

// How the raw-signature resource misbehaves. Faults that keep a body (CreatedWithBody, EmptyBody) answer only
// a request that would otherwise have succeeded; the others answer before the bearer and the body are checked.
enum class ServerFault {
    None,
    Unauthorized,     // 401
    InternalError,    // 500
    CreatedWithBody,  // 201 with the real signature as body
    EmptyBody,        // 200 with no body
    DropConnection,   // the connection is reset without a byte of answer
    RandomSignature,  // 200 with random bytes as long as the real signature
};

// The account that logs in, as the user resource describes it.
struct FakeUser {
    std::string name = "ANA PEREZ GARCIA";
    std::string dni = "12345678Z";
    std::optional<std::string> organization = "KALVOR SOLUCIONES SL";  // absent: the member is left out
};

// How one sign identity appears in the user resource. A label containing "CIF:" marks a professional
// identity, one containing "forlu" a personal one.
struct IdentityListing {
    std::vector<std::string> labels{"forlu"};
    bool enabled = true;
};

// How the user resource misbehaves.
enum class UserResourceFault {
    None,
    MalformedJson,          // 200 with a body that is no JSON document
    WithoutSignIdentities,  // the user without the "sign_identities" member
};

struct FakeAuthorityServerOptions {
    // The TLS certificate comes from a second CA, not the one in caFile(), so verifying clients refuse it.
    bool untrustedCertificate = false;
};

// The authority's remote-signature server as the tests and the demonstration need it: HTTPS on 127.0.0.1 with
// an ephemeral port and a throw-away CA, an OAuth 2.0 login (authorize, login page, token), the user and
// identity resources, bearer tokens, sign identities with real keys, and switchable faults.
// Serves on its own threads from construction to destruction; every member may be called from any thread.
class FakeAuthorityServer {
public:
    static constexpr const char* kRawSignaturePath = "/trustedx-resources/esigp/v1/signatures/server/raw";
    static constexpr const char* kAuthorizePath = "/trustedx-authserver/oauth/kalvor";
    static constexpr const char* kTokenPath = "/trustedx-authserver/oauth/kalvor/token";
    // The page where the server asks for a new login; the application looks for "kalvor/authentication".
    static constexpr const char* kLoginPath = "/trustedx-authserver/kalvor/authentication";
    static constexpr const char* kUserPath = "/trustedx-resources/openid/v1/users/me";
    static constexpr const char* kSignIdentitiesPath = "/trustedx-resources/esigp/v1/sign_identities/";
    static constexpr const char* kSessionCookie = "KALVOR_SESSION";

    explicit FakeAuthorityServer(FakeAuthorityServerOptions options = {});
    ~FakeAuthorityServer();
    FakeAuthorityServer(const FakeAuthorityServer&) = delete;
    FakeAuthorityServer& operator=(const FakeAuthorityServer&) = delete;

    std::uint16_t port() const { return server_->port(); }
    std::string baseUrl() const;  // "https://127.0.0.1:<port>/"
    // The PEM file of the CA that clients should trust (for SSL_CERT_FILE or a client's CA option).
    const std::filesystem::path& caFile() const { return caFile_; }
    const TestCertificateAuthority& authority() const { return authority_; }

    // Empty subject fields give "CN=<id>". An identity lives as long as the server; an id is taken only once.
    const FakeSignIdentity& addIdentity(const std::string& id, SignIdentityKind kind,
                                        std::vector<std::string> subjectFields = {});
    const FakeSignIdentity& identity(const std::string& id) const;  // throws for an unknown id
    // The identity's own resource, as the user resource lists it under "self".
    std::string identityUrl(const std::string& id) const;
    // A new identity is listed enabled with the label "forlu"; both throw for an unknown id.
    void setIdentityLabels(const std::string& id, std::vector<std::string> labels);
    void setIdentityEnabled(const std::string& id, bool enabled);
    // A token accepted by the user, identity and raw-signature resources (as is every token the login issues).
    void acceptToken(const std::string& token);

    void setUser(FakeUser user);
    FakeUser user() const;
    // The client identifier and secret that the authorize and token requests must carry.
    void setOAuthClient(std::string clientId, std::string clientSecret);
    // Without credentials set, the login form is accepted when its user name is the user's dni.
    void setLoginCredentials(std::string username, std::string password);
    void setTokenLifetime(std::chrono::seconds lifetime);
    // Access tokens handed out by the token resource, oldest first.
    std::vector<std::string> issuedTokens() const;

    void setFault(ServerFault fault);
    // A wait before the raw-signature resource answers (or drops), whatever the fault.
    void setResponseDelay(std::chrono::milliseconds delay);
    void setUserResourceFault(UserResourceFault fault);
    // While set, every authorize request is sent on to the login page, as when the server no longer
    // accepts the browser's session.
    void setSessionExpired(bool expired);
    // While set, every authorize request goes straight back to the application with a code, without the
    // login page, as when the server still holds a session for the browser.
    void setSessionStillValid(bool valid);
    void clearFaults();

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    using Resource = void (FakeAuthorityServer::*)(const httplib::Request&, httplib::Response&);

    void route();
    httplib::Server::Handler recorded(Resource resource);
    void record(const httplib::Request& request);

    void rawSignature(const httplib::Request& request, httplib::Response& response);
    void authorize(const httplib::Request& request, httplib::Response& response);
    void loginPage(const httplib::Request& request, httplib::Response& response);
    void login(const httplib::Request& request, httplib::Response& response);
    void token(const httplib::Request& request, httplib::Response& response);
    void userResource(const httplib::Request& request, httplib::Response& response);
    void signIdentity(const httplib::Request& request, httplib::Response& response);
    void notFound(const httplib::Request& request, httplib::Response& response);

    bool isSessionExpired() const;
    bool isSessionStillValid() const;
    UserResourceFault userResourceFault() const;
    bool hasValidSession(const httplib::Request& request) const;
    void grantCode(const AuthorizeRequest& authorization, httplib::Response& response);
    nlohmann::json userJson() const;
    nlohmann::json listingJson(const std::string& id, const IdentityListing& listing) const;
    IdentityListing& listingOf(const std::string& id);

    ServerFault faultAfterDelay();
    bool hasAcceptedBearer(const httplib::Request& request) const;
    std::shared_ptr<const FakeSignIdentity> findIdentity(const std::string& id) const;
    std::optional<std::string> signatureFor(const httplib::Request& request, httplib::Response& response) const;

    TemporaryDirectory folder_;
    TestCertificateAuthority authority_;
    std::filesystem::path caFile_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, std::shared_ptr<const FakeSignIdentity>> identities_;
    std::vector<std::string> identityOrder_;
    std::map<std::string, IdentityListing> listings_;
    std::set<std::string> tokens_;
    FakeUser user_;
    FakeOAuthAuthority oauth_;
    ServerFault fault_ = ServerFault::None;
    UserResourceFault userFault_ = UserResourceFault::None;
    bool sessionExpired_ = false;
    bool sessionStillValid_ = false;
    std::chrono::milliseconds delay_{0};
    std::vector<RecordedRequest> requests_;

    // Declared last, so that it stops before what its handlers use goes.
    std::unique_ptr<LoopbackHttpsServer> server_;
};
