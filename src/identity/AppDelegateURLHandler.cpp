/*
 * Routes addresses the desktop opens with the application: the first one is checked against the
 * OAuth callback's scheme and host, and a match is handed to the hook. Logging and the hook are
 * injected, so the default constructor wires the system log and the OAuth service's current
 * client, while other callers can pass their own.
 */
#include "identity/AppDelegateURLHandler.h"

#include <utility>

#include "identity/KalvorOauthService.h"
#include "platform/SystemLog.h"
#include "platform/URLComponents.h"

namespace {

void systemLogInfo(const std::string& message) { SystemLog("com.kalvor.vantreo", "default").info(message); }

void handToOauthClient(const std::string& url) {
    // When the OAuth service has no client at this moment, the redirect is dropped without any log
    // line.
    if (const auto client = KalvorOauthService::shared().oAuthclient) client->handleRedirectURL(url);
}

// An address that does not parse is no callback. Only the scheme and the host are compared, so the
// path and the query may hold anything.
bool isOauthCallback(const std::string& url) {
    const auto components = URLComponents::parse(url);
    return components && components->scheme == KalvorOauthService::callbackScheme &&
           components->host == KalvorOauthService::callbackHost;
}

}  // namespace

// Delegates, so both constructors keep the same order of logging before the hook.
AppDelegateURLHandler::AppDelegateURLHandler() : AppDelegateURLHandler(systemLogInfo, handToOauthClient) {}

AppDelegateURLHandler::AppDelegateURLHandler(LogLine info, CallbackHook hook)
    : info_(std::move(info)), hook_(std::move(hook)) {}

void AppDelegateURLHandler::application(const std::vector<std::string>& urls) const {
    info_("CALLBACK APPLICATION");
    // The first log line is written for every call, even with an empty list.
    if (urls.empty() || !isOauthCallback(urls.front())) return;
    info_("CALLBACK OAUTH");
    hook_(urls.front());
}
