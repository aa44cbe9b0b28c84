/*
 * Keeps the state of a fake OAuth 2.0 authority behind one mutex: the client, optional login
 * credentials, token lifetime, browser sessions, pending authorization codes and issued tokens.
 * Authorize-side checks go through problemWith() and acceptsLogin(), and a login leads to
 * openSession() and grantCode(). The token endpoint then uses authenticatesClient() and
 * exchange(). Sessions, codes and tokens are random hex strings.
 */
#include "support/FakeOAuthAuthority.h"

#include <stdexcept>

#include <openssl/rand.h>

#include "platform/Base64.h"

namespace {

// Unguessable, so that a test cannot pass by reusing a value that it never received.
std::string randomText() {
    // The 24 random bytes become 48 lowercase hex characters, high nibble first, so byte 0xA3
    // gives "a3".
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("fake authority: no random bytes");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace

void FakeOAuthAuthority::setClient(std::string id, std::string secret) {
    std::lock_guard lock(mutex_);
    clientId_ = std::move(id);
    clientSecret_ = std::move(secret);
}

void FakeOAuthAuthority::setLoginCredentials(std::string username, std::string password) {
    std::lock_guard lock(mutex_);
    login_ = LoginCredentials{std::move(username), std::move(password)};
}

void FakeOAuthAuthority::setTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = lifetime;
}

std::optional<std::string> FakeOAuthAuthority::problemWith(const AuthorizeRequest& request) const {
    // The two checks that need only the request run before locking, and only the client id
    // comparison reads shared state.
    if (request.responseType != "code") return "unsupported_response_type";
    if (!isApplicationCallback(request.redirectUri)) return "invalid redirect_uri";
    std::lock_guard lock(mutex_);
    if (request.clientId != clientId_) return "unauthorized_client";
    return std::nullopt;
}

bool FakeOAuthAuthority::acceptsLogin(const std::string& username, const std::string& password,
                                      const std::string& userDni) const {
    std::lock_guard lock(mutex_);
    // Without credentials set, the user name must be the non-empty userDni. Once they are set,
    // both name and password must match exactly.
    if (!login_) return !username.empty() && username == userDni;
    return username == login_->username && password == login_->password;
}

std::string FakeOAuthAuthority::openSession() {
    auto session = randomText();
    std::lock_guard lock(mutex_);
    sessions_.insert(session);
    return session;
}

bool FakeOAuthAuthority::hasSession(const std::string& session) const {
    std::lock_guard lock(mutex_);
    return sessions_.contains(session);
}

std::string FakeOAuthAuthority::grantCode(const AuthorizeRequest& request) {
    auto code = randomText();
    std::lock_guard lock(mutex_);
    codes_.emplace(code, Grant{request.clientId, request.redirectUri});
    return code;
}

bool FakeOAuthAuthority::authenticatesClient(const std::string& authorization) const {
    constexpr std::string_view prefix = "Basic ";
    if (!authorization.starts_with(prefix)) return false;
    // What follows "Basic " must be valid base64 holding id:secret. The first colon splits the
    // pair, so the secret may itself contain colons.
    const auto decoded = base64Decode(std::string_view(authorization).substr(prefix.size()));
    if (!decoded) return false;
    const std::string pair = stringFromData(*decoded);
    const auto colon = pair.find(':');
    if (colon == std::string::npos) return false;
    // RFC 6749, section 2.3.1: both parts are form-encoded before they are joined.
    const auto id = formDecodeValue(std::string_view(pair).substr(0, colon));
    const auto secret = formDecodeValue(std::string_view(pair).substr(colon + 1));
    std::lock_guard lock(mutex_);
    return id == clientId_ && secret == clientSecret_;
}

std::variant<IssuedToken, std::string> FakeOAuthAuthority::exchange(const std::string& code,
                                                                    const std::string& redirectUri) {
    std::lock_guard lock(mutex_);
    const auto found = codes_.find(code);
    if (found == codes_.end()) return std::string("invalid_grant");
    const Grant grant = found->second;
    codes_.erase(found);
    // The comparison is against the current clientId_, so a code granted before setClient()
    // changed the id fails.
    if (grant.redirectUri != redirectUri || grant.clientId != clientId_) return std::string("invalid_grant");
    // The lifetime is read at exchange time, so setTokenLifetime() affects later tokens only. Only
    // the token text is kept for issuedTokens().
    IssuedToken token{randomText(), tokenLifetime_};
    issuedTokens_.push_back(token.accessToken);
    return token;
}

std::vector<std::string> FakeOAuthAuthority::issuedTokens() const {
    std::lock_guard lock(mutex_);
    return issuedTokens_;
}
