/*
 * Tests KalvorCertService::saveCerts end to end against the scripted HTTPS server. It sends the
 * access token as a bearer token to the account's user endpoint. It keeps only the sign identities
 * that pass its checks, fetches each one's certificate, records it through UserCertsManager and
 * registers a token configuration for it. When the linked user differs, it raises an alert for
 * each identity instead. Before every test the fixture resets the server, the stored certificates,
 * the linked user and the registry, and installs a fresh fake alert presenter. Most tests script
 * the user answer through download() and then check the returned identity ids, the requested
 * paths, the registered identifiers, the stored records and the diagnostic log.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/AppLogger.h"
#include "identity/IdentityTestData.h"
#include "identity/IdentityTestEnvironment.h"
#include "identity/KalvorCertService.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "support/FakeAlertPresenter.h"
#include "support/RedirectTarget.h"
#include "support/TextParts.h"

using namespace identity_test;
using namespace std::chrono_literals;

namespace {

// The same token serves two checks: that it appears in the Authorization header and that it never
// reaches the diagnostic log.
constexpr const char* kToken = "cert-token-91b2";
constexpr KalvorUserType kCitizen = KalvorUserType::citizen;
constexpr KalvorUserType kProfesional = KalvorUserType::profesional;

class KalvorCertServiceTest : public testing::Test {
protected:
    // The server reset clears both its scripted answers and its recorded requests. This lets the
    // tests compare requests() and requestedPaths() with exactly the calls made by the current
    // test.
    void SetUp() override {
        server().reset();
        UserCertsManager::shared().removeAllCertificates();
        UserCertsManager::shared().clearUserInfo();
        removeEveryRegistration();
        alerts = std::make_shared<FakeAlertPresenter>();
        Alert::setPresenter(alerts);
    }
    // Removes the fake presenter so alerts from later code do not reach a presenter that this test
    // owns.
    void TearDown() override { Alert::setPresenter(nullptr); }

    static ScriptedHttpsServer& server() { return IdentityTestEnvironment::shared().server(); }
    static Date now() { return IdentityTestEnvironment::shared().runLoop().now(); }

    // Scripts the user answer for the account type, then runs the download with a token that has
    // no expiry.
    static std::optional<std::vector<KalvorSignIdentity>> download(KalvorUserType type, const nlohmann::json& answer) {
        server().answer(userPath(type), answer.dump());
        return KalvorCertService::shared().saveCerts(user(type, credential(kToken)));
    }

    // An absent result and an empty list both give an empty vector, so callers that need the
    // difference check has_value() themselves.
    static std::vector<std::string> ids(const std::optional<std::vector<KalvorSignIdentity>>& identities) {
        std::vector<std::string> found;
        for (const auto& identity : identities.value_or(std::vector<KalvorSignIdentity>{})) found.push_back(identity.id);
        return found;
    }

    static std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        for (const auto& request : server().requests()) paths.push_back(request.path);
        return paths;
    }

    // Reads the same diagnostic file that the service logs to.
    static std::string diagnostic() {
        std::ifstream file(IdentityTestEnvironment::shared().folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" /
                           "kalvor_diagnostic_log.txt");
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }

    static std::string instanceID(const std::string& id, const std::string& kind) {
        // Registration identifiers join token, identity id and kind with "|". For example,
        // ("kept", "citizen") gives "cert-token-91b2|kept|citizen".
        return std::string(kToken) + "|" + id + "|" + kind;
    }

    std::shared_ptr<FakeAlertPresenter> alerts;
};

TEST_F(KalvorCertServiceTest, NoCredentialOrExpiredTokenGivesTheEmptyListWithoutARequest) {
    const std::vector<std::pair<std::string, KalvorUser>> users{
        {"no credential", user(kCitizen, nullptr)},
        {"expires now", user(kCitizen, credential(kToken, now()))},
        {"expired an hour ago", user(kProfesional, credential(kToken, now() - 1h))},
    };
    for (const auto& [name, withoutToken] : users) {
        SCOPED_TRACE(name);
        const auto answer = KalvorCertService::shared().saveCerts(withoutToken);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->empty());
    }
    // None of the three users leads to a request, and no linked user is stored.
    EXPECT_TRUE(server().requests().empty());
    EXPECT_FALSE(UserCertsManager::shared().getUserInfo().has_value());
}

TEST_F(KalvorCertServiceTest, TokenNotYetExpiredOrWithoutExpiryIsSentAsBearerToTheAccountsServer) {
    server().answer(userPath(kProfesional), userAnswer(nlohmann::json::array()).dump());
    // One second of remaining validity is enough for the token to be sent. Two calls mean two
    // requests are expected below.
    for (const auto& expiresAt : {std::optional<Date>(), std::optional<Date>(now() + 1s)}) {
        const auto answer = KalvorCertService::shared().saveCerts(user(kProfesional, credential(kToken, expiresAt)));
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->empty());
    }
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, userPath(kProfesional));
        EXPECT_EQ(request.authorization, std::string("Bearer ") + kToken);
    }
}

struct UserAnswerCase {
    std::string name;
    std::string body;
    int status;
    std::optional<std::size_t> identities;  // absent: the download answers none
    bool storesLinkedUser;
};

// The cases split in two. A body that is not a JSON object, or whose dni is not text, yields an
// absent result and links no user. A usable user whose sign_identities is missing, null or not
// objects still links the user but yields an absent result. Only an empty array yields a present
// empty list.
TEST_F(KalvorCertServiceTest, UserAnswersThatCarryNoUsableIdentities) {
    const nlohmann::json noIdentities{{"name", "Ane"}, {"dni", "12345678Z"}};
    const std::vector<UserAnswerCase> cases{
        {"not JSON", "<html>Service unavailable</html>", 503, std::nullopt, false},
        {"a JSON array", "[{\"name\":\"Ane\"}]", 200, std::nullopt, false},
        {"a bare JSON value", "42", 200, std::nullopt, false},
        {"an error document", R"({"error":"invalid_token"})", 401, std::nullopt, false},
        {"dni not a text", R"({"name":"Ane","dni":12345678,"sign_identities":[]})", 200, std::nullopt, false},
        {"no sign_identities", noIdentities.dump(), 200, std::nullopt, true},
        {"sign_identities null", R"({"name":"Ane","dni":"12345678Z","sign_identities":null})", 200, std::nullopt, true},
        {"sign_identities not objects", R"({"name":"Ane","dni":"12345678Z","sign_identities":[1]})", 200, std::nullopt, true},
        {"sign_identities empty", userAnswer(nlohmann::json::array()).dump(), 200, 0u, true},
    };
    for (const auto& answerCase : cases) {
        SCOPED_TRACE(answerCase.name);
        // Cleared in each case, so that storesLinkedUser reflects only that case's answer.
        UserCertsManager::shared().clearUserInfo();
        server().answer(userPath(kCitizen), answerCase.body, answerCase.status);
        const auto answer = KalvorCertService::shared().saveCerts(user(kCitizen, credential(kToken)));
        ASSERT_EQ(answer.has_value(), answerCase.identities.has_value());
        EXPECT_EQ(answer.value_or(std::vector<KalvorSignIdentity>{}).size(), answerCase.identities.value_or(0));
        EXPECT_EQ(UserCertsManager::shared().getUserInfo().has_value(), answerCase.storesLinkedUser);
    }
    // No case reaches registration.
    EXPECT_TRUE(registeredIdentifiers().empty());
}

TEST_F(KalvorCertServiceTest, OnlyEnabledAndLabelledIdentitiesAreKeptAndFetched) {
    // Every element here carries the "forlu" label, so each rejection below comes from the field
    // that was changed.
    auto element = [](const std::string& id, nlohmann::json status = "enabled") {
        return identityElement(kCitizen, id, {"forlu"}, std::move(status));
    };
    auto statusWithNumber = element("status-number");
    // A status object with a member besides "value" is rejected, even though its value is
    // "enabled".
    statusWithNumber["status"]["since"] = 2024;
    auto labelNumber = element("label-number");
    labelNumber["labels"] = {"forlu", 7};
    auto withoutSelf = element("without-self");
    withoutSelf.erase("self");
    const nlohmann::json identities{element("disabled", "disabled"),
                                    element("capitalised", "Enabled"),
                                    element("null-status", nullptr),
                                    statusWithNumber,
                                    labelNumber,
                                    withoutSelf,
                                    identityElement(kCitizen, "unlabelled", {"personal", "Forlu", "cif:B1"}),
                                    element("kept")};
    serveIdentity(kCitizen, "kept", "Ane Etxeberria - 12345678Z");

    const auto answer = download(kCitizen, userAnswer(identities));

    EXPECT_EQ(ids(answer), std::vector<std::string>{"kept"});
    // A rejected identity costs no request: only the user endpoint and the kept identity's
    // resource are fetched.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{userPath(kCitizen), identityPath(kCitizen, "kept")}));
    EXPECT_EQ(registeredIdentifiers(), std::vector<std::string>{instanceID("kept", "citizen")});
}

struct LabelCase {
    std::string name;
    std::vector<std::string> labels;
    std::size_t entries;
    TipoCertificado tipo;
    std::string cif;
    std::string organizacion;
};

// A "CIF:" label makes a professional record. Its cif is the text after the label's first colon,
// up to the next colon or the end, so "org:ACME CIF:B1" gives "ACME CIF". A label containing
// "forlu" makes a citizen record whose cif is the dni and whose organisation is "Forlu". When both
// kinds are present, the list has two entries but only one record is stored, and it is the citizen
// one. The owner text "Ane Etxeberria - 12345678Z" is split into nombre and dni in every case.
TEST_F(KalvorCertServiceTest, LabelsDecideTheRecordKindAndItsIdentification) {
    const std::vector<LabelCase> cases{
        {"professional", {"CIF:B12345678"}, 1, TipoCertificado::profesional, "B12345678", "Kalvor Test SL"},
        {"professional with a second colon", {"x CIF:B87654321:main"}, 1, TipoCertificado::profesional, "B87654321",
         "Kalvor Test SL"},
        {"colon before CIF", {"org:ACME CIF:B1"}, 1, TipoCertificado::profesional, "ACME CIF", "Kalvor Test SL"},
        {"personal", {"kalvor-forlu-2024"}, 1, TipoCertificado::ciudadano, "12345678Z", "Forlu"},
        {"both kinds", {"CIF:B12345678", "forlu"}, 2, TipoCertificado::ciudadano, "12345678Z", "Forlu"},
    };
    for (const auto& labelCase : cases) {
        SCOPED_TRACE(labelCase.name);
        // The server is not reset between cases. The registry still ends with one identifier per
        // case, because each case re-registers the same identity id.
        UserCertsManager::shared().removeAllCertificates();
        serveIdentity(kProfesional, "identity-1", "Ane Etxeberria - 12345678Z");

        const auto answer = download(kProfesional, userAnswer({identityElement(kProfesional, "identity-1", labelCase.labels)}));

        EXPECT_EQ(ids(answer).size(), labelCase.entries);
        const auto records = UserCertsManager::shared().getAllCertificates();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, "identity-1");
        EXPECT_EQ(records[0].tipo, labelCase.tipo);
        EXPECT_EQ(records[0].cif, labelCase.cif);
        EXPECT_EQ(records[0].organizacion, labelCase.organizacion);
        EXPECT_EQ(records[0].propietario, "Ane Etxeberria - 12345678Z");
        EXPECT_EQ(records[0].nombre, "Ane Etxeberria");
        EXPECT_EQ(records[0].dni, "12345678Z");
        EXPECT_TRUE(records[0].activo);
        EXPECT_EQ(registeredIdentifiers(), std::vector<std::string>{instanceID("identity-1", "profesional")});
    }
}

TEST_F(KalvorCertServiceTest, CitizenAccountRecordsForluAsOrganisationWhateverTheAnswerSays) {
    serveIdentity(kCitizen, "pro", "Ane Etxeberria - 12345678Z");
    // The CIF label makes the record professional, but on a citizen account its organisation is
    // still "Forlu", not the answer's organization.
    download(kCitizen, userAnswer({identityElement(kCitizen, "pro", {"CIF:B12345678"})}));
    const auto records = UserCertsManager::shared().getProfessionalCertificates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].organizacion, "Forlu");
}

TEST_F(KalvorCertServiceTest, ProfessionalAccountWithoutOrganisationRecordsAnEmptyOne) {
    serveIdentity(kProfesional, "pro", "Ane Etxeberria - 12345678Z");
    auto answer = userAnswer({identityElement(kProfesional, "pro", {"CIF:B12345678"})});
    // Without an organization member, the professional record's organisation is an empty text.
    answer.erase("organization");
    download(kProfesional, answer);
    const auto records = UserCertsManager::shared().getProfessionalCertificates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].organizacion, "");
}

// With no linked user stored, the answer's name and dni become the linked user, and the identity
// is then registered without an alert.
TEST_F(KalvorCertServiceTest, FirstLoginLinksTheUserBeforeAnyIdentityIsChecked) {
    serveIdentity(kCitizen, "personal", "Ane Etxeberria - 12345678Z");
    download(kCitizen, userAnswer({identityElement(kCitizen, "personal", {"forlu"})}));
    const auto linked = UserCertsManager::shared().getUserInfo();
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->nombre, "Ane Etxeberria");
    EXPECT_EQ(linked->dniCif, "12345678Z");
    EXPECT_EQ(alerts->shown().size(), 0u);
    EXPECT_EQ(registeredIdentifiers().size(), 1u);
}

TEST_F(KalvorCertServiceTest, DifferentLinkedUserIsRefusedWithOneAlertPerIdentityAndTheListStillComesBack) {
    // Prefixing every key shows that the alert texts pass through the localized lookup.
    setLocalizedLookup([](const std::string& key) { return "eu:" + key; });
    UserCertsManager::shared().saveUserInfo({"Jon Linked", "87654321X"});
    serveIdentity(kProfesional, "pro", "Ane Etxeberria - 12345678Z");
    serveIdentity(kProfesional, "personal", "Ane Etxeberria - 12345678Z");

    const auto answer = download(kProfesional, userAnswer({identityElement(kProfesional, "pro", {"CIF:B1"}),
                                                           identityElement(kProfesional, "personal", {"forlu"})}));

    // Refused identities still come back in the list, in answer order.
    EXPECT_EQ(ids(answer), (std::vector<std::string>{"pro", "personal"}));
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    // Restores the default lookup for later tests. The alert texts were already copied into shown.
    setLocalizedLookup(nullptr);
    EXPECT_EQ(shown[0].messageText, "eu:Error");
    EXPECT_EQ(shown[0].informativeText, "eu:La cuenta vinculada es diferente a la introducida");
    EXPECT_EQ(shown[0].alertStyle, Alert::Style::warning);
    EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"eu:Aceptar"});
    EXPECT_TRUE(registeredIdentifiers().empty());
    EXPECT_TRUE(UserCertsManager::shared().getAllCertificates().empty());
    // The stored linked user is not replaced by the one in the answer.
    EXPECT_EQ(UserCertsManager::shared().getUserInfo()->dniCif, "87654321X");
}

TEST_F(KalvorCertServiceTest, LinkedUserWithEmptyNumberRefusesNothing) {
    // An empty stored number is not compared, so the answer's different dni is accepted.
    UserCertsManager::shared().saveUserInfo({"Jon Linked", ""});
    serveIdentity(kCitizen, "personal", "Ane Etxeberria - 12345678Z");
    download(kCitizen, userAnswer({identityElement(kCitizen, "personal", {"forlu"})}));
    EXPECT_EQ(alerts->shown().size(), 0u);
    EXPECT_EQ(registeredIdentifiers().size(), 1u);
}

TEST_F(KalvorCertServiceTest, DisabledStoredRecordIsNotRegisteredButReplacedEnabled) {
    UserCertsManager::shared().addOrReplaceCertificate(
        Certificado("personal", "Ane Etxeberria - 12345678Z", "Forlu", "12345678Z", false, TipoCertificado::ciudadano));
    serveIdentity(kCitizen, "personal", "Ane Etxeberria - 12345678Z");
    const auto answer = userAnswer({identityElement(kCitizen, "personal", {"forlu"})});

    download(kCitizen, answer);
    EXPECT_TRUE(registeredIdentifiers().empty());
    // The first download still replaces the stored record with an enabled one. Because of that,
    // the second download below registers the identity.
    EXPECT_TRUE(UserCertsManager::shared().getCertificateById("personal")->activo);

    download(kCitizen, answer);
    EXPECT_EQ(registeredIdentifiers(), std::vector<std::string>{instanceID("personal", "citizen")});
}

TEST_F(KalvorCertServiceTest, TwoProfessionalIdentitiesAreBothRegisteredAndTheListKeepsTheSecond) {
    serveIdentity(kProfesional, "pro-1", "Ane Etxeberria - 12345678Z");
    serveIdentity(kProfesional, "pro-2", "Ane Etxeberria - 12345678Z");
    download(kProfesional, userAnswer({identityElement(kProfesional, "pro-1", {"CIF:B1"}),
                                       identityElement(kProfesional, "pro-2", {"CIF:B2"})}));
    // Both professional identities are registered, but only one record is left, and it belongs to
    // the later identity in the answer.
    EXPECT_EQ(registeredIdentifiers(),
              (std::vector<std::string>{instanceID("pro-1", "profesional"), instanceID("pro-2", "profesional")}));
    const auto records = UserCertsManager::shared().getAllCertificates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "pro-2");
}

// Another process (the plug-in) finds a download's registrations and records all at once, when it ends.
TEST_F(KalvorCertServiceTest, ADownloadsRegistrationsAndRecordsReachTheirFilesTogetherWhenItEnds) {
    serveIdentity(kProfesional, "pro", "Ane Etxeberria - 12345678Z");
    serveIdentity(kProfesional, "personal", "Ane Etxeberria - 12345678Z");
    struct OnDisk {
        std::vector<std::string> registered;
        std::size_t records;
    };
    std::promise<OnDisk> beforeTheLastIdentity;
    // The hook runs when the server receives the request for the last identity. It captures what
    // the registry and the records hold on disk at that moment.
    server().onRequest(identityPath(kProfesional, "personal"), [&] {
        const auto records = UserCertsManager::shared().getAllCertificates();
        beforeTheLastIdentity.set_value({registeredIdentifiers(), records.size()});
    });

    download(kProfesional, userAnswer({identityElement(kProfesional, "pro", {"CIF:B1"}),
                                       identityElement(kProfesional, "personal", {"forlu"})}));

    // The promise is fulfilled only by the hook, so this line also shows that the last identity
    // was requested.
    const OnDisk meanwhile = beforeTheLastIdentity.get_future().get();
    EXPECT_EQ(meanwhile.registered, std::vector<std::string>{});
    EXPECT_EQ(meanwhile.records, 0u);
    EXPECT_EQ(registeredIdentifiers(),
              (std::vector<std::string>{instanceID("personal", "profesional"), instanceID("pro", "profesional")}));
    EXPECT_EQ(UserCertsManager::shared().getAllCertificates().size(), 2u);
}

// The download's one write of the registry fails (a folder has taken the place of its lock file): each identity
// that was to be registered is logged as not added, and the download goes on as after registrations refused.
TEST_F(KalvorCertServiceTest, ADownloadWhoseRegistrationsCannotBeWrittenLogsEachAsNotAdded) {
    serveIdentity(kProfesional, "pro-1", "Ane Etxeberria - 12345678Z");
    serveIdentity(kProfesional, "pro-2", "Ane Etxeberria - 12345678Z");
    // Placing a directory at the lock file's path makes the registry write fail.
    const std::filesystem::path lockFile =
        IdentityTestEnvironment::shared().folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "tokens.json.lock";
    std::filesystem::remove(lockFile);
    std::filesystem::create_directory(lockFile);
    // Stderr is captured so that the locking complaint can be checked below.
    testing::internal::CaptureStderr();
    const auto identities = download(kProfesional, userAnswer({identityElement(kProfesional, "pro-1", {"CIF:B1"}),
                                                               identityElement(kProfesional, "pro-2", {"CIF:B2"})}));
    const std::string complaints = testing::internal::GetCapturedStderr();
    // The directory is removed so that later tests can lock the registry again.
    std::filesystem::remove(lockFile);

    EXPECT_EQ(ids(identities), (std::vector<std::string>{"pro-1", "pro-2"}));
    EXPECT_TRUE(registeredIdentifiers().empty());
    EXPECT_NE(complaints.find("cannot be locked"), std::string::npos) << complaints;
    for (const char* id : {"pro-1", "pro-2"})
        EXPECT_NE(diagnostic().find(std::string("saveCerts(user:): Error: Cert NOT added to extension, the token "
                                                "configurations could not be written, identityId: ") +
                                    id),
                  std::string::npos)
            << diagnostic();
    // The records are still written when registration fails, and the later professional identity
    // replaces the earlier one.
    const auto records = UserCertsManager::shared().getAllCertificates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "pro-2");
}

TEST_F(KalvorCertServiceTest, IdentityWithoutUsableCertificateIsPassedOverAndTheDownloadGoesOn) {
    // Three certificate answers that cannot be used: no details, a certificate that is not Base64,
    // and a body that is not JSON.
    const std::vector<std::pair<std::string, std::string>> broken{
        {"no-details", R"({"identity":{}})"},
        {"not-base64", R"({"identity":{"details":{"certificate":"not base64!"}}})"},
        {"not-json", "<html></html>"},
    };
    nlohmann::json identities = nlohmann::json::array();
    for (const auto& [id, body] : broken) {
        server().answer(identityPath(kCitizen, id), body);
        identities.push_back(identityElement(kCitizen, id, {"forlu"}));
    }
    identities.push_back(identityElement(kCitizen, "missing", {"forlu"}));  // answered 404
    identities.push_back(identityElement(kCitizen, "good", {"forlu"}));
    serveIdentity(kCitizen, "good", "Ane Etxeberria - 12345678Z");

    const auto answer = download(kCitizen, userAnswer(identities));

    // All five identities pass the list checks and are returned, but only "good" gets a record and
    // a registration.
    EXPECT_EQ(ids(answer).size(), 5u);
    EXPECT_EQ(registeredIdentifiers(), std::vector<std::string>{instanceID("good", "citizen")});
    const auto records = UserCertsManager::shared().getAllCertificates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "good");
}

// The access token is sent only to the account's own server: an identity whose address lies elsewhere
// is passed over without a request.
TEST_F(KalvorCertServiceTest, IdentityAddressOutsideTheAccountsServerIsNotFetched) {
    auto elsewhere = identityElement(kCitizen, "elsewhere", {"forlu"});
    // This address points at the professional folder of the same server, so it lies outside the
    // citizen account's server.
    elsewhere["self"] = server().baseUrl() + identityPath(kProfesional, "elsewhere").substr(1);
    auto notAnAddress = identityElement(kCitizen, "not-an-address", {"forlu"});
    // A relative address is not treated as lying on the account's server.
    notAnAddress["self"] = "identities/not-an-address";
    serveIdentity(kProfesional, "elsewhere", "Ane Etxeberria - 12345678Z");

    const auto answer = download(kCitizen, userAnswer({elsewhere, notAnAddress}));

    EXPECT_EQ(ids(answer).size(), 2u);
    // Only the user endpoint is requested, so the token goes to no identity address.
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{userPath(kCitizen)});
    EXPECT_TRUE(registeredIdentifiers().empty());
}

// An answer that redirects to another server, which would answer, fails the request as a transport error does,
// with its error line, and that server is never asked: no identity comes from it, nothing is registered.
TEST_F(KalvorCertServiceTest, AnAnswerThatRedirectsElsewhereIsAFailedRequest) {
    struct Case {
        std::string name;
        bool userAnswerRedirected;
        bool plainText;
    };
    const Case cases[] = {
        {"user answer to another port", true, false},
        {"user answer to plain HTTP", true, true},
        {"identity answer to another port", false, false},
        {"identity answer to plain HTTP", false, true},
    };
    // The user answer always offers identity "sid", so a redirect of the user answer and a
    // redirect of the identity answer can be compared.
    const nlohmann::json userWithIdentity = userAnswer({identityElement(kCitizen, "sid", {"forlu"})});
    const nlohmann::json identityAnswer{
        {"identity", {{"details", {{"certificate", certificateBase64("Ane Etxeberria - 12345678Z")}}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp() in each case resets the server, the records, the registry and the alert
        // presenter, just as separate tests would.
        SetUp();
        const std::string body = (c.userAnswerRedirected ? userWithIdentity : identityAnswer).dump();
        // The plain-text target serves HTTP. The other target serves HTTPS with a certificate from
        // the same authority, so only the change of server makes the redirect fail.
        const auto target = c.plainText ? std::make_unique<RedirectTarget>(body)
                                        : std::make_unique<RedirectTarget>(server().authority(), body);
        if (c.userAnswerRedirected) {
            // The redirect target sits on another port, which the case names call another server.
            server().redirect(userPath(kCitizen), target->url("/me"));
        } else {
            server().answer(userPath(kCitizen), userWithIdentity.dump());
            server().redirect(identityPath(kCitizen, "sid"), target->url("/identity"));
        }
        const std::string errorLine =
            std::string(c.userAnswerRedirected ? "saveCerts(user:)" : "saveSignIdentityCert(user:signIdentity:)") +
            ": Error: ";
        // Lines are counted before the call, so each case must add exactly one error line,
        // whatever earlier cases logged.
        const std::size_t errorLinesBefore = occurrences(diagnostic(), errorLine);

        const auto answer = KalvorCertService::shared().saveCerts(user(kCitizen, credential(kToken)));

        // When the user answer is redirected, no identity comes back. When the identity answer is
        // redirected, "sid" is still listed, but it is neither recorded nor registered.
        EXPECT_EQ(ids(answer), c.userAnswerRedirected ? std::vector<std::string>{} : std::vector<std::string>{"sid"});
        EXPECT_TRUE(registeredIdentifiers().empty());
        EXPECT_TRUE(UserCertsManager::shared().getAllCertificates().empty());
        // The redirect target receives no request, so the token is never sent to it.
        EXPECT_EQ(target->requests(), 0u);
        EXPECT_EQ(occurrences(diagnostic(), errorLine), errorLinesBefore + 1);
    }
}

TEST_F(KalvorCertServiceTest, AccessTokenAppearsInNoDiagnosticLine) {
    serveIdentity(kProfesional, "pro", "Ane Etxeberria - 12345678Z");
    serveIdentity(kProfesional, "personal", "Ane Etxeberria - 12345678Z");
    download(kProfesional, userAnswer({identityElement(kProfesional, "pro", {"CIF:B1"}),
                                       identityElement(kProfesional, "personal", {"forlu"})}));
    // Checking the registrations first makes sure the downloads actually wrote log lines before
    // the file is searched for the token.
    ASSERT_EQ(registeredIdentifiers().size(), 2u);

    std::ifstream file(IdentityTestEnvironment::shared().folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" /
                       "kalvor_diagnostic_log.txt");
    const std::string diagnostic((std::istreambuf_iterator<char>(file)), {});
    // The success line shows that this log holds output from the download, so the token's absence
    // below is meaningful.
    EXPECT_NE(diagnostic.find("saveSignIdentityCert(user:signIdentity:): Cert added to extension"), std::string::npos);
    EXPECT_EQ(diagnostic.find(kToken), std::string::npos);
}

}  // namespace
