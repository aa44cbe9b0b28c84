/*
 * Runs one authorization-code login. authorize() records the pending request and hands the built
 * address to the handler or the desktop opener. handleRedirectURL() checks the redirect against
 * that request, and exchange() sends the code to the token endpoint with Basic authentication. The
 * HTTP answer is reposted to the main run loop, where tokenAnswered() turns it into a credential
 * or an error. Every path ends in finish(), which clears pending_ before calling the completion;
 * ends found before any network call go through finishLater(), so the completion never runs inside
 * authorize() or handleRedirectURL().
 */
#include "platform/OAuth2Client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <utility>
#include <variant>

#include "platform/Base64.h"
#include "platform/DesktopURLOpener.h"
#include "platform/JsonParsing.h"
#include "platform/RunLoop.h"

namespace {

using Clock = std::chrono::system_clock;

OAuthError failure(OAuthError::Code code, std::string description) { return OAuthError{code, std::move(description)}; }

// Each scope value on its own, so that a "+" or blank between values stays a separator on the server.
std::string encodedScope(const std::string& scope) {
    // Separators only end a value, so runs of them and separators at either end add nothing: "read
    // write+admin " gives "read+write+admin", and a scope of separators alone gives "".
    std::string result;
    std::string value;
    const auto flush = [&] {
        if (value.empty()) return;
        if (!result.empty()) result += '+';
        result += URLComponents::percentEncoded(value);
        value.clear();
    };
    for (const char c : scope) {
        if (c == '+' || c == ' ') {
            flush();
        } else {
            value += c;
        }
    }
    flush();
    return result;
}

// Parameters go into the query, before any fragment, after what the query already carries.
std::string withQueryParameters(const std::string& address, const std::string& parameters) {
    const auto hash = address.find('#');
    std::string base = address.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : address.substr(hash);
    // base.back() is only read once base is known to hold a '?', so it is never empty there.
    if (base.find('?') == std::string::npos) {
        base += '?';
    } else if (base.back() != '?' && base.back() != '&') {
        base += '&';
    }
    return base + parameters + fragment;
}

// The error and its description as the server names them (RFC 6749, 4.1.2.1 and 5.2).
std::string serverErrorText(const std::string& error, const std::optional<std::string>& description) {
    // ("invalid_grant", "Code expired") gives "\"invalid_grant\" (Code expired)"; a missing or
    // empty description drops the parentheses.
    if (!description || description->empty()) return "\"" + error + "\"";
    return "\"" + error + "\" (" + *description + ")";
}

// A member that is missing or not a string reads as absent, so a numeric "error" or "scope" is
// ignored rather than failing.
std::optional<std::string> stringMember(const nlohmann::json& answer, const char* name) {
    const auto member = answer.find(name);
    if (member == answer.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

std::string statusError(const HttpResponse& response) {
    std::string text = "The token endpoint answered with HTTP status " + std::to_string(response.statusCode);
    // The server's error is added only when the body is a JSON object with a string "error";
    // otherwise the text ends with the status, e.g. "... HTTP status 502".
    const auto answer = parseJson(response.body, /*allowExceptions=*/false);
    if (answer.is_object()) {
        if (const auto error = stringMember(answer, "error")) {
            text += ": " + serverErrorText(*error, stringMember(answer, "error_description"));
        }
    }
    return text;
}

// No token lives this long; a longer "expires_in" is taken as this, so that the expiry stays a moment that
// the clock can hold.
constexpr std::chrono::seconds longestLifetime = std::chrono::hours(24 * 366 * 100);

// "expires_in" is a number of seconds; some servers write it as text.
std::optional<std::chrono::seconds> expiresIn(const nlohmann::json& member) {
    // A string member is parsed as JSON, so "3600" counts like 3600, while any text that does not
    // yield a number gives no value.
    const nlohmann::json value =
        member.is_string() ? parseJson(member.get_ref<const std::string&>(), /*allowExceptions=*/false) : member;
    // Negative integers are not unsigned and fall through to the nullopt at the end.
    if (value.is_number_unsigned()) {
        const auto seconds = value.get<std::uint64_t>();
        if (seconds >= static_cast<std::uint64_t>(longestLifetime.count())) return longestLifetime;
        return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
    }
    if (value.is_number_float() && value.get<double>() >= 0) {
        const double seconds = value.get<double>();
        if (seconds >= static_cast<double>(longestLifetime.count())) return longestLifetime;
        // Fractions are cut toward zero: 3599.9 gives 3599 s. Both branches clamp at
        // longestLifetime before converting, so the sum with now cannot overflow.
        return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
    }
    return std::nullopt;
}

// Only a non-empty "access_token" is required. An absent or null "expires_in" leaves expiresAt
// empty, so the credential never counts as expired. An "expires_in" that cannot be read fails the
// whole answer. "refresh_token" and "scope" default to "".
std::variant<std::shared_ptr<const OAuthCredential>, OAuthError> credentialFrom(const HttpResponse& response,
                                                                                 Clock::time_point now) {
    const auto answer = parseJson(response.body, /*allowExceptions=*/false);
    if (!answer.is_object()) {
        return failure(OAuthError::Code::invalidTokenAnswer, "The token answer is not a JSON object");
    }
    auto credential = std::make_shared<OAuthCredential>();
    const auto token = stringMember(answer, "access_token");
    if (!token || token->empty()) {
        return failure(OAuthError::Code::invalidTokenAnswer, "The token answer carries no \"access_token\"");
    }
    credential->accessToken = *token;
    if (const auto member = answer.find("expires_in"); member != answer.end() && !member->is_null()) {
        const auto seconds = expiresIn(*member);
        if (!seconds) {
            return failure(OAuthError::Code::invalidTokenAnswer,
                           "The token answer's \"expires_in\" is not a number of seconds");
        }
        // E.g. now plus 3600 s, cast to Date's resolution.
        credential->expiresAt = std::chrono::time_point_cast<Date::duration>(now + *seconds);
    }
    credential->refreshToken = stringMember(answer, "refresh_token").value_or("");
    credential->scope = stringMember(answer, "scope").value_or("");
    return std::shared_ptr<const OAuthCredential>(std::move(credential));
}

}  // namespace

std::shared_ptr<OAuth2Client> OAuth2Client::make(std::string clientId, std::string clientSecret,
                                                 std::string authorizeURL, std::string accessTokenURL,
                                                 std::string responseType) {
    // The constructor is private, so every client lives in a shared_ptr, which shared_from_this()
    // in exchange() and finishLater() needs.
    return std::shared_ptr<OAuth2Client>(new OAuth2Client(std::move(clientId), std::move(clientSecret),
                                                          std::move(authorizeURL), std::move(accessTokenURL),
                                                          std::move(responseType)));
}

OAuth2Client::OAuth2Client(std::string clientId, std::string clientSecret, std::string authorizeURL,
                           std::string accessTokenURL, std::string responseType)
    : clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      authorizeURL_(std::move(authorizeURL)),
      accessTokenURL_(std::move(accessTokenURL)),
      responseType_(std::move(responseType)) {}

std::string OAuth2Client::authorizationRequestURL(const std::string& callbackURL, const std::string& scope,
                                                  const std::string& state) const {
    // E.g. responseType "code" and clientId "abc" start
    // "response_type=code&client_id=abc&redirect_uri=..."; each value is percent-encoded on its
    // own.
    std::string parameters = "response_type=" + URLComponents::percentEncoded(responseType_) +
                             "&client_id=" + URLComponents::percentEncoded(clientId_) +
                             "&redirect_uri=" + URLComponents::percentEncoded(callbackURL);
    // Scope and state are left out entirely when empty, not sent as empty parameters.
    if (!scope.empty()) parameters += "&scope=" + encodedScope(scope);
    if (!state.empty()) parameters += "&state=" + URLComponents::percentEncoded(state);
    return withQueryParameters(authorizeURL_, parameters);
}

bool OAuth2Client::authorize(const std::string& callbackURL, const std::string& scope, const std::string& state,
                             Completion completion) {
    auto callback = URLComponents::parse(callbackURL);
    // Checked before anything changes, so a refused call leaves a running authorization untouched.
    if (!callback || pending_ || !completion) return false;
    // pending_ is set before the address goes out, so a handler that answers at once through
    // handleRedirectURL() finds it.
    pending_ = Pending{std::move(*callback), callbackURL, state, std::move(completion)};
    const auto address = authorizationRequestURL(callbackURL, scope, state);
    if (handler_) {
        handler_->handle(address);
    } else if (!DesktopURLOpener::open(address)) {
        // Marked settled so that no redirect can be taken while the failure waits on the queue;
        // authorize() still returns true because the completion will run.
        pending_->settled = true;
        finishLater(nullptr, failure(OAuthError::Code::openerFailed, "The web browser could not be started (xdg-open)"));
    }
    return true;
}

bool OAuth2Client::handleRedirectURL(const std::string& url) {
    if (!pending_ || pending_->settled) return false;
    // Settled before any check, so a second redirect returns false, whether this one fails or goes
    // on to the token exchange.
    pending_->settled = true;
    const auto redirect = URLComponents::parse(url);
    // Only scheme and host are compared with the callback address.
    if (!redirect || redirect->scheme != pending_->callback.scheme || redirect->host != pending_->callback.host) {
        finishLater(nullptr, failure(OAuthError::Code::callbackMismatch, "The redirect is not to the callback address"));
        return true;
    }
    // The state check comes before "error", so an error redirect with the wrong state ends as
    // stateMismatch.
    if (redirect->queryValue("state") != pending_->state) {
        finishLater(nullptr, failure(OAuthError::Code::stateMismatch, "The redirect's state does not match the request's"));
        return true;
    }
    if (const auto error = redirect->queryValue("error")) {
        finishLater(nullptr, failure(OAuthError::Code::authorizationDenied,
                                     "The authorization was refused: " +
                                         serverErrorText(*error, redirect->queryValue("error_description"))));
        return true;
    }
    const auto code = redirect->queryValue("code");
    if (!code || code->empty()) {
        finishLater(nullptr, failure(OAuthError::Code::missingCode, "The redirect carries no authorization code"));
        return true;
    }
    exchange(*code);
    return true;
}

HttpRequest OAuth2Client::tokenRequest(const std::string& code) const {
    // Client id and secret are form-encoded before being joined with ':' and Base64-encoded.
    const std::string basic = URLComponents::formEncoded(clientId_) + ":" + URLComponents::formEncoded(clientSecret_);
    HttpRequest request;
    request.method = "POST";
    request.url = accessTokenURL_;
    request.headers = {{"Authorization", "Basic " + base64Encode(dataFromString(basic))},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"}};
    request.body = URLComponents::formBody(
        {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", pending_->callbackURL}});
    return request;
}

void OAuth2Client::exchange(const std::string& code) {
    // The captured self keeps the client alive until the answer has been handled, even if the
    // caller drops it.
    auto self = shared_from_this();
    HttpSession::shared().dataTask(tokenRequest(code), [self](std::optional<HttpResponse> response,
                                                              std::optional<HttpError> error) {
        // The session's handler is not assumed to run on the main queue; the answer is moved onto
        // it because pending_ is used only there.
        RunLoop::main().post([self, response = std::move(response), error = std::move(error)] {
            self->tokenAnswered(response, error);
        });
    });
}

void OAuth2Client::tokenAnswered(const std::optional<HttpResponse>& response, const std::optional<HttpError>& error) {
    if (!response) {
        // With no response the session's error text is used, or "no answer" when there is none.
        finish(nullptr, failure(OAuthError::Code::tokenRequestFailed,
                                "The token request failed: " + (error ? error->description : std::string("no answer"))));
        return;
    }
    // Any status outside 200–299 is an error, e.g. 401 or a 302 redirect.
    if (response->statusCode < 200 || response->statusCode >= 300) {
        finish(nullptr, failure(OAuthError::Code::tokenServerError, statusError(*response)));
        return;
    }
    // The main run loop's clock sets the expiry, the same clock isTokenExpired() compares with, so
    // tests that move a ManualRunLoop see consistent expiry.
    auto outcome = credentialFrom(*response, RunLoop::main().now());
    if (auto* credential = std::get_if<std::shared_ptr<const OAuthCredential>>(&outcome)) {
        finish(std::move(*credential), std::nullopt);
    } else {
        finish(nullptr, std::get<OAuthError>(std::move(outcome)));
    }
}

void OAuth2Client::finish(std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
    // Returns quietly when nothing is pending, so a late second end calls no completion.
    if (!pending_) return;
    auto completion = std::move(pending_->completion);
    // pending_ is cleared before the completion runs, so the completion may start a new
    // authorization on this client.
    pending_.reset();
    completion(std::move(credential), std::move(error));
}

void OAuth2Client::finishLater(std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
    // Deferring keeps the completion out of the caller's stack; self keeps the client alive until
    // the post runs.
    RunLoop::main().post([self = shared_from_this(), credential = std::move(credential), error = std::move(error)] {
        self->finish(credential, error);
    });
}
