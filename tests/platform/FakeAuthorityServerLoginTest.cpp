#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/Base64.h"
#include "support/FakeAuthorityServer.h"
#include "support/FormEncoding.h"
#include "support/HtmlForm.h"

namespace {

const std::string kCallback = "vantreo://oauth-callback";
const std::string kState = "1718031234.567891";
const std::string kDni = "12345678Z";
const std::string kCitizenFlows =
    "acr_values=urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Aforlu%7Curn%3Asafelayer%3Atws%3Apolicies%3A"
    "authentication%3Aflow%3Avelmobileid%3Acitizen";
const std::string kProfessionalFlows =
    "acr_values=urn:kalvor:authentication:flow:tesk_otp%7Curn:safelayer:tws:policies:authentication:flow:velmobileid:"
    "prof";
const std::string kScope =
    "urn:kalvor:identity:global+urn:safelayer:eidas:sign:identity:profile+urn:safelayer:eidas:sign:identity:register";

struct AuthorizeParameters {
    std::string flows = kProfessionalFlows;
    std::string hint = kDni;
    std::string responseType = "code";
    std::string clientId = FakeOAuthAuthority::kDefaultClientId;
    std::string redirectUri = kCallback;
};

// The authorize address as the application builds it: flows and hint as plain text, then the OAuth parameters.
std::string authorizePath(const AuthorizeParameters& parameters = {}) {
    return std::string(FakeAuthorityServer::kAuthorizePath) + "?" + parameters.flows +
           "&login_hint=" + parameters.hint + "&response_type=" + parameters.responseType +
           "&client_id=" + percentEncode(parameters.clientId) +
           "&redirect_uri=" + percentEncode(parameters.redirectUri) + "&scope=" + kScope + "&state=" + kState;
}

std::string basic(const std::string& id, const std::string& secret) {
    return "Basic " + base64Encode(dataFromString(id + ":" + secret));
}

const std::string kClientAuthorization =
    basic(FakeOAuthAuthority::kDefaultClientId, FakeOAuthAuthority::kDefaultClientSecret);

FormFields queryOf(const std::string& address) {
    const auto question = address.find('?');
    return question == std::string::npos ? FormFields{} : formDecode(std::string_view(address).substr(question + 1));
}

std::optional<std::string> valueOf(const FormFields& fields, const std::string& name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return std::nullopt;
}

class FakeAuthorityServerLoginTest : public ::testing::Test {
protected:
    FakeAuthorityServerLoginTest() {
        server.addIdentity("identity-prof", SignIdentityKind::Rsa, {"CN=ANA PEREZ GARCIA - 12345678Z"});
        server.addIdentity("identity-personal", SignIdentityKind::Ec);
        server.setIdentityLabels("identity-prof", {"CIF:B12345678", "firma"});
        client.set_ca_cert_path(server.caFile().c_str());
        client.enable_server_certificate_verification(true);
    }

    // The login page's form, submitted with these values over its own.
    httplib::Result submitLogin(const FormFields& values = {}, const std::string& path = authorizePath()) {
        auto page = client.Get(path.c_str());
        EXPECT_TRUE(page && page->status == 200);
        auto form = HtmlForm::first(page ? page->body : std::string());
        EXPECT_TRUE(form.has_value());
        if (!form) return page;
        form->fill(values);
        return client.Post(form->action.c_str(), formEncode(form->fields), "application/x-www-form-urlencoded");
    }

    std::string loginCode() {
        const auto answer = submitLogin();
        return answer ? valueOf(queryOf(answer->get_header_value("Location")), "code").value_or("") : "";
    }

    httplib::Result exchange(const std::string& code, const std::string& authorization = kClientAuthorization,
                             const std::string& grantType = "authorization_code",
                             const std::string& redirectUri = kCallback) {
        const httplib::Headers headers{{"Authorization", authorization}};
        const std::string body = formEncode({{"grant_type", grantType}, {"code", code}, {"redirect_uri", redirectUri}});
        return client.Post(FakeAuthorityServer::kTokenPath, headers, body, "application/x-www-form-urlencoded");
    }

    std::string loginToken() {
        const auto answer = exchange(loginCode());
        return answer ? nlohmann::json::parse(answer->body).value("access_token", "") : "";
    }

    httplib::Result getWithBearer(const std::string& path, const std::string& token) {
        return client.Get(path.c_str(), httplib::Headers{{"Authorization", "Bearer " + token}});
    }

    FakeAuthorityServer server;
    httplib::SSLClient client{"127.0.0.1", server.port()};
};

struct FlowCase {
    std::string name;
    std::string flows;
    std::string acrValues;
};

class FakeAuthorityServerFlowTest : public FakeAuthorityServerLoginTest,
                                    public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FakeAuthorityServerFlowTest, AuthorizePageEchoesTheFlowsAndTheHintAndPostsToTheLoginPath) {
    const auto page = client.Get(authorizePath({.flows = GetParam().flows, .hint = "87654321X"}).c_str());

    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("acr_values: <span id=\"acr_values\">" + GetParam().acrValues + "</span>"),
              std::string::npos);
    EXPECT_NE(page->body.find("login_hint: <span id=\"login_hint\">87654321X</span>"), std::string::npos);
    const auto form = HtmlForm::first(page->body);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->method, "POST");
    EXPECT_EQ(form->action, FakeAuthorityServer::kLoginPath);
    EXPECT_EQ(valueOf(form->fields, "acr_values"), GetParam().acrValues);
    EXPECT_EQ(valueOf(form->fields, "login_hint"), "87654321X");
    EXPECT_EQ(valueOf(form->fields, "username"), "87654321X");
    EXPECT_EQ(valueOf(form->fields, "state"), kState);
    EXPECT_EQ(valueOf(form->fields, "redirect_uri"), kCallback);
}

INSTANTIATE_TEST_SUITE_P(
    AccountKinds, FakeAuthorityServerFlowTest,
    ::testing::Values(FlowCase{"citizen", kCitizenFlows,
                               "urn:safelayer:tws:policies:authentication:flow:forlu|"
                               "urn:safelayer:tws:policies:authentication:flow:velmobileid:citizen"},
                      FlowCase{"professional", kProfessionalFlows,
                               "urn:kalvor:authentication:flow:tesk_otp|"
                               "urn:safelayer:tws:policies:authentication:flow:velmobileid:prof"}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeAuthorityServerLoginTest, AuthorizeRefusesAnUnknownClientOrACallbackOutsideTheApplication) {
    const std::vector<AuthorizeParameters> refused{
        {.clientId = "someone-else"},
        {.redirectUri = "https://127.0.0.1/oauth-callback"},
        {.redirectUri = "vantreo://elsewhere"},
        {.redirectUri = "vantreo://oauth-callback/path"},
        {.redirectUri = ""},
        {.responseType = "token"},
    };
    for (const auto& parameters : refused) {
        const auto answer = client.Get(authorizePath(parameters).c_str());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << parameters.clientId << " " << parameters.redirectUri;
        EXPECT_FALSE(HtmlForm::first(answer->body).has_value());
    }
}

TEST_F(FakeAuthorityServerLoginTest, LoginRedirectsToTheCallbackWithACodeAndTheSameStateAndOpensASession) {
    const auto answer = submitLogin();

    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 302);
    const std::string location = answer->get_header_value("Location");
    EXPECT_TRUE(location.starts_with(kCallback + "?code=")) << location;
    EXPECT_EQ(valueOf(queryOf(location), "state"), kState);
    EXPECT_FALSE(valueOf(queryOf(location), "code").value_or("").empty());
    EXPECT_TRUE(
        answer->get_header_value("Set-Cookie").starts_with(std::string(FakeAuthorityServer::kSessionCookie) + "="));
}

struct LoginCase {
    std::optional<std::pair<std::string, std::string>> configured;  // username and password
    FormFields submitted;
    bool accepted;
};

TEST_F(FakeAuthorityServerLoginTest, LoginTakesTheHintedDniOrTheConfiguredCredentials) {
    const std::vector<LoginCase> cases{
        {std::nullopt, {}, true},
        {std::nullopt, {{"username", "87654321X"}}, false},
        {std::pair{"ana", "s3cret"}, {{"username", "ana"}, {"password", "s3cret"}}, true},
        {std::pair{"ana", "s3cret"}, {{"username", "ana"}, {"password", "wrong"}}, false},
        {std::pair{"ana", "s3cret"}, {}, false},
    };
    for (const auto& loginCase : cases) {
        FakeAuthorityServer fresh;
        if (loginCase.configured) fresh.setLoginCredentials(loginCase.configured->first, loginCase.configured->second);
        httplib::SSLClient freshClient("127.0.0.1", fresh.port());
        freshClient.set_ca_cert_path(fresh.caFile().c_str());
        freshClient.enable_server_certificate_verification(true);
        const auto page = freshClient.Get(authorizePath().c_str());
        ASSERT_TRUE(page);
        auto form = HtmlForm::first(page->body);
        ASSERT_TRUE(form);
        form->fill(loginCase.submitted);

        const auto answer =
            freshClient.Post(form->action.c_str(), formEncode(form->fields), "application/x-www-form-urlencoded");

        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, loginCase.accepted ? 302 : 401) << formEncode(loginCase.submitted);
        EXPECT_EQ(answer->has_header("Set-Cookie"), loginCase.accepted);
        if (!loginCase.accepted) {
            EXPECT_NE(answer->body.find("Usuario o contraseña incorrectos"), std::string::npos);
        }
    }
}

TEST_F(FakeAuthorityServerLoginTest, AuthorizeWithTheSessionCookieRedirectsStraightBack) {
    const auto login = submitLogin();
    ASSERT_TRUE(login);
    const std::string cookie =
        login->get_header_value("Set-Cookie").substr(0, login->get_header_value("Set-Cookie").find(';'));

    const auto again = client.Get(authorizePath().c_str(), httplib::Headers{{"Cookie", "other=1; " + cookie}});
    const auto stranger =
        client.Get(authorizePath().c_str(),
                   httplib::Headers{{"Cookie", std::string(FakeAuthorityServer::kSessionCookie) + "=forged"}});

    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 302);
    const auto query = queryOf(again->get_header_value("Location"));
    EXPECT_EQ(valueOf(query, "state"), kState);
    EXPECT_NE(valueOf(query, "code"), valueOf(queryOf(login->get_header_value("Location")), "code"));
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 200);
}

TEST_F(FakeAuthorityServerLoginTest, ExpiredSessionSendsAuthorizeToTheLoginPathUntilCleared) {
    const auto login = submitLogin();
    ASSERT_TRUE(login);
    const std::string cookie =
        login->get_header_value("Set-Cookie").substr(0, login->get_header_value("Set-Cookie").find(';'));
    const httplib::Headers withSession{{"Cookie", cookie}};
    server.setSessionExpired(true);

    const auto expired = client.Get(authorizePath().c_str(), withSession);

    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 302);
    const std::string location = expired->get_header_value("Location");
    EXPECT_TRUE(location.starts_with(server.baseUrl() + "trustedx-authserver/kalvor/authentication?")) << location;
    EXPECT_EQ(valueOf(queryOf(location), "state"), kState);
    const auto page = client.Get(location.substr(server.baseUrl().size() - 1).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    ASSERT_TRUE(HtmlForm::first(page->body));
    EXPECT_EQ(valueOf(HtmlForm::first(page->body)->fields, "login_hint"), kDni);

    server.clearFaults();
    const auto restored = client.Get(authorizePath().c_str(), withSession);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->get_header_value("Location").starts_with(kCallback));
}

TEST_F(FakeAuthorityServerLoginTest, TokenExchangeAnswersABearerTokenThatTheResourcesAccept) {
    server.setTokenLifetime(std::chrono::seconds(1800));
    const auto answer = exchange(loginCode());

    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
    const auto token = nlohmann::json::parse(answer->body);
    EXPECT_EQ(token.at("token_type"), "Bearer");
    EXPECT_EQ(token.at("expires_in"), 1800);
    const std::string accessToken = token.at("access_token");
    EXPECT_EQ(server.issuedTokens(), std::vector<std::string>{accessToken});
    const auto user = getWithBearer(FakeAuthorityServer::kUserPath, accessToken);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->status, 200);
    const std::string digest(32, '\x5a');
    const std::string signBody = nlohmann::json{{"signature_algorithm", "rsa-sha256"},
                                                {"sign_identity_id", "identity-prof"},
                                                {"digest_value", base64Encode(dataFromString(digest))}}
                                     .dump();
    const auto signature =
        client.Post(FakeAuthorityServer::kRawSignaturePath,
                    httplib::Headers{{"Authorization", "Bearer " + accessToken}}, signBody, "application/json");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->status, 200);
}

TEST_F(FakeAuthorityServerLoginTest, TokenExchangeRefusesWithRfc6749Errors) {
    struct Case {
        std::string name;
        std::string authorization;
        std::string grantType;
        std::string redirectUri;
        bool validCode;
        int status;
        std::string error;
    };
    const std::vector<Case> cases{
        {"no client authentication", "", "authorization_code", kCallback, true, 401, "invalid_client"},
        {"wrong secret", basic(FakeOAuthAuthority::kDefaultClientId, "wrong"), "authorization_code", kCallback, true,
         401, "invalid_client"},
        {"bearer instead of basic", "Bearer " + std::string(FakeOAuthAuthority::kDefaultClientSecret),
         "authorization_code", kCallback, true, 401, "invalid_client"},
        {"other grant", kClientAuthorization, "client_credentials", kCallback, true, 400, "unsupported_grant_type"},
        {"other redirect", kClientAuthorization, "authorization_code", "vantreo://oauth-callback2", true, 400,
         "invalid_grant"},
        {"unknown code", kClientAuthorization, "authorization_code", kCallback, false, 400, "invalid_grant"},
    };
    for (const auto& c : cases) {
        const std::string code = c.validCode ? loginCode() : "not-a-code";

        const auto answer = exchange(code, c.authorization, c.grantType, c.redirectUri);

        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(nlohmann::json::parse(answer->body).value("error", ""), c.error) << c.name;
        if (c.status == 401) {
            EXPECT_TRUE(answer->get_header_value("WWW-Authenticate").starts_with("Basic")) << c.name;
        }
    }
    EXPECT_TRUE(server.issuedTokens().empty());
}

TEST_F(FakeAuthorityServerLoginTest, ACodeIsGoodForOneExchangeOnly) {
    const std::string code = loginCode();

    const auto first = exchange(code);
    const auto second = exchange(code);

    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(second->status, 400);
    EXPECT_EQ(nlohmann::json::parse(second->body).at("error"), "invalid_grant");
    EXPECT_EQ(server.issuedTokens().size(), 1u);
}

TEST_F(FakeAuthorityServerLoginTest, UserResourceListsTheConfiguredUserAndIdentities) {
    server.setIdentityEnabled("identity-personal", false);
    const std::string token = loginToken();

    const auto answer = getWithBearer(FakeAuthorityServer::kUserPath, token);

    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const auto user = nlohmann::json::parse(answer->body);
    EXPECT_EQ(user.at("name"), "ANA PEREZ GARCIA");
    EXPECT_EQ(user.at("dni"), kDni);
    EXPECT_EQ(user.at("organization"), "KALVOR SOLUCIONES SL");
    const nlohmann::json expected = nlohmann::json::array({
        {{"id", "identity-prof"},
         {"type", "remote"},
         {"labels", {"CIF:B12345678", "firma"}},
         {"status", {{"value", "enabled"}}},
         {"self", server.baseUrl() + "trustedx-resources/esigp/v1/sign_identities/identity-prof"}},
        {{"id", "identity-personal"},
         {"type", "remote"},
         {"labels", {"forlu"}},
         {"status", {{"value", "disabled"}}},
         {"self", server.identityUrl("identity-personal")}},
    });
    EXPECT_EQ(user.at("sign_identities"), expected);
}

TEST_F(FakeAuthorityServerLoginTest, UserResourceFollowsTheUserAndItsFaults) {
    const std::string token = loginToken();
    server.setUser({.name = "LUIS GOMEZ", .dni = "87654321X", .organization = std::nullopt});
    server.setIdentityLabels("identity-personal", {});

    const auto otherUser = nlohmann::json::parse(getWithBearer(FakeAuthorityServer::kUserPath, token)->body);
    server.setUserResourceFault(UserResourceFault::MalformedJson);
    const auto malformed = getWithBearer(FakeAuthorityServer::kUserPath, token);
    server.setUserResourceFault(UserResourceFault::WithoutSignIdentities);
    const auto withoutIdentities = nlohmann::json::parse(getWithBearer(FakeAuthorityServer::kUserPath, token)->body);
    server.clearFaults();
    const auto restored = nlohmann::json::parse(getWithBearer(FakeAuthorityServer::kUserPath, token)->body);

    EXPECT_EQ(otherUser.at("dni"), "87654321X");
    EXPECT_FALSE(otherUser.contains("organization"));
    EXPECT_EQ(otherUser.at("sign_identities").at(1).at("labels"), nlohmann::json::array());
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 200);
    EXPECT_FALSE(nlohmann::json::accept(malformed->body));
    EXPECT_EQ(withoutIdentities.at("dni"), "87654321X");
    EXPECT_FALSE(withoutIdentities.contains("sign_identities"));
    EXPECT_EQ(restored.at("sign_identities").size(), 2u);
}

TEST_F(FakeAuthorityServerLoginTest, IdentityResourceCarriesTheCertificateOfTheSigningKey) {
    const std::string token = loginToken();
    const auto user = nlohmann::json::parse(getWithBearer(FakeAuthorityServer::kUserPath, token)->body);
    const std::string self = user.at("sign_identities").at(0).at("self");

    const auto answer = getWithBearer(self.substr(server.baseUrl().size() - 1), token);

    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const auto identity = nlohmann::json::parse(answer->body).at("identity");
    EXPECT_EQ(identity.at("id"), "identity-prof");
    const auto der = base64Decode(identity.at("details").at("certificate").get<std::string>());
    ASSERT_TRUE(der);
    EXPECT_EQ(*der, server.identity("identity-prof").certificateDer());
    const unsigned char* bytes = der->data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der->size())),
                                                            X509_free);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), server.identity("identity-prof").publicKey()), 1);
}

TEST_F(FakeAuthorityServerLoginTest, ResourcesRefuseAMissingOrUnknownBearerAndAnUnknownIdentity) {
    const std::string token = loginToken();
    const std::string identityPath = std::string(FakeAuthorityServer::kSignIdentitiesPath) + "identity-prof";

    EXPECT_EQ(client.Get(FakeAuthorityServer::kUserPath)->status, 401);
    EXPECT_EQ(getWithBearer(FakeAuthorityServer::kUserPath, "made-up")->status, 401);
    EXPECT_EQ(getWithBearer(identityPath, "made-up")->status, 401);
    EXPECT_EQ(getWithBearer(std::string(FakeAuthorityServer::kSignIdentitiesPath) + "nobody", token)->status, 404);
}

}  // namespace
