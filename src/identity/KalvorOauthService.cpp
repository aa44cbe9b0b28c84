/*
 * Runs an OAuth login for a citizen or professional account. Each login builds a client with that
 * account kind's domain, authorize path, token path, consumer credentials and a percent-encoded
 * login hint. authorize keeps the client in oAuthclient, checks that the callback address parses,
 * and starts the grant with the fixed scope and a state made from the current time. It wraps the
 * caller's completion with logging. A DeploymentError thrown while building a client turns into no
 * client, so authorize returns false.
 */
#include "identity/KalvorOauthService.h"

#include <charconv>
#include <chrono>
#include <source_location>
#include <utility>

#include "core/ApiRoutes.h"
#include "core/AppConstants.h"
#include "core/AppLogger.h"
#include "platform/Deployment.h"
#include "platform/RunLoop.h"
#include "platform/URLComponents.h"

namespace {

// This name is logged for authorize, clientFor and the completion alike, so their lines group
// under one function.
constexpr const char* authorizeFunction = "authorize(dni:userType:oAuthWebViewHandler:completionHandler:)";

// As a default argument, source_location records the caller's file and line, not those of this
// helper.
void log(const std::string& message, const char* function,
         const std::source_location where = std::source_location::current()) {
    logMessage(message, where.file_name(), static_cast<int>(where.line()), function);
}

// Seconds since 1970 as the shortest plain decimal text that reads back as the same double.
std::string stateNow() {
    const double seconds = std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
    char buffer[64];
    // Fixed format without a precision gives the shortest text that reads back as the same value:
    // 12.25 becomes "12.25", and 12.0 becomes "12", which then gets ".0" appended.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, written.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The hint is encoded so that a "&", "#" or "+" in it can neither add nor cut query parameters.
std::string authorizeAddress(const std::string& base, const char* path, const std::optional<std::string>& dni) {
    // The path must already be inside a query string, because the hint is joined with "&". With no
    // dni, an empty login_hint is still appended.
    return base + path + "&login_hint=" + URLComponents::percentEncoded(dni.value_or(""));
}

std::string callbackAddress() {
    return std::string(KalvorOauthService::callbackScheme) + "://" + KalvorOauthService::callbackHost;
}

}  // namespace

// Built on first use and never destroyed, like the other services.
KalvorOauthService& KalvorOauthService::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static KalvorOauthService& instance = *new KalvorOauthService;
    return instance;
}

KalvorOauthService::KalvorOauthService() { log("", "init()"); }

bool KalvorOauthService::authorize(const std::optional<std::string>& dni, KalvorUserType userType,
                                   std::shared_ptr<WebViewHandler> oAuthWebViewHandler, Completion completionHandler) {
    log("", authorizeFunction);
    // When no client can be made, the call returns before oAuthclient changes, so the previous
    // client stays.
    auto client = clientFor(userType, dni);
    if (!client) return false;
    // Without a handler, the client keeps its own default way of opening the login page.
    if (oAuthWebViewHandler) client->setAuthorizeURLHandler(std::move(oAuthWebViewHandler));
    // Storing the client here keeps it alive after this call returns. The next authorize replaces
    // it.
    oAuthclient = client;
    const std::string callback = callbackAddress();
    // By this point oAuthclient has already been replaced, even if the call returns false here.
    if (!URLComponents::parse(callback)) return false;
    log("Requesting token", authorizeFunction);
    log("url  " + callback, authorizeFunction);
    log("scope  " + std::string(scope), authorizeFunction);
    // The result of the client's authorize is what this method returns.
    return client->authorize(callback, scope, stateNow(),
                             [completionHandler = std::move(completionHandler)](
                                 std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
                                 log("Token request made", authorizeFunction);
                                 if (credential) {
                                     log("Recevied token", authorizeFunction);
                                 } else {
                                     // When no error comes with the failure, the log line ends
                                     // with an empty description.
                                     log("Error while retrieving token " + (error ? error->localizedDescription : ""),
                                         authorizeFunction);
                                 }
                                 // An empty completion is skipped; otherwise credential and error
                                 // are passed on unchanged.
                                 if (completionHandler) completionHandler(std::move(credential), std::move(error));
                             });
}

std::shared_ptr<OAuth2Client> KalvorOauthService::clientFor(KalvorUserType userType,
                                                            const std::optional<std::string>& dni) {
    // Only citizen gets the citizen server; any other kind goes to the professional one.
    if (userType == KalvorUserType::citizen) {
        log("Creating citizen oauth instance", authorizeFunction);
        return createCitizenOAuthInstance(dni);
    }
    log("Creating profesional oauth instance", authorizeFunction);
    return createProfesionalOAuthInstance(dni);
}

std::shared_ptr<OAuth2Client> KalvorOauthService::createCitizenOAuthInstance(const std::optional<std::string>& dni) {
    log("", "createCitizenOAuthInstance(dni:)");
    // Any DeploymentError from looking up the domain or the secret yields a null client instead of
    // propagating.
    try {
        const auto& base = AppConstants::ciudadanoDomain();
        return createOAuthInstance(AppConstants::oauthConsumerKey, AppConstants::oauthConsumerSecret(),
                                   authorizeAddress(base, ApiRoutes::oauthAuthorizeForlu, dni),
                                   base + ApiRoutes::oauthAccessToken, AppConstants::oauthResponseType);
    } catch (const DeploymentError&) {
        return nullptr;
    }
}

std::shared_ptr<OAuth2Client> KalvorOauthService::createProfesionalOAuthInstance(const std::optional<std::string>& dni) {
    log("", "createProfesionalOAuthInstance(dni:)");
    try {
        const auto& base = AppConstants::profesionalDomain();
        return createOAuthInstance(AppConstants::oauthConsumerKey, AppConstants::oauthConsumerSecret(),
                                   authorizeAddress(base, ApiRoutes::oauthAuthorizeProfesional, dni),
                                   base + ApiRoutes::oauthAccessToken, AppConstants::oauthResponseType);
    } catch (const DeploymentError&) {
        return nullptr;
    }
}

std::shared_ptr<OAuth2Client> KalvorOauthService::createOAuthInstance(const std::string& consumerKey,
                                                                      const std::string& consumerSecret,
                                                                      const std::string& oAuthUrlString,
                                                                      const std::string& accessTokenUrlString,
                                                                      const std::string& responseType) {
    // A plain pass-through; both kinds differ only in the addresses they hand in.
    return OAuth2Client::make(consumerKey, consumerSecret, oAuthUrlString, accessTokenUrlString, responseType);
}
